#include "presentation/history_chart.h"

#include "decoding/frame_decoder.h"
#include "presentation/chart_control.h"
#include "presentation/locale_text.h"
#include "presentation/look.h"

namespace presentation {

HistoryChart::HistoryChart(const decoding::FrameStore &store, QWidget *parent)
    : QGroupBox(QStringLiteral("Chart"), parent)
    , m_store(store)
    , m_chart(new ChartControl(this))
{
    m_chart->setObjectName(QStringLiteral("MSChart1"));
    m_chart->setGeometry(Px(120), Px(240), Px(10935), Px(3855));
}

void HistoryChart::ShowChannelChart(int channel)
{
    const std::string_view caption
        = decoding::kChannels.at(static_cast<std::size_t>(channel)).caption;
    setTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    const int frameCount = m_store.FrameCount();
    if (frameCount <= 0)
        return;
    m_chart->SetRowCount(frameCount);
    for (int number = 1; number <= frameCount; ++number) {
        m_chart->SetData(
            number, NumberText(m_store.Frames(number).value[static_cast<std::size_t>(channel)]));
        m_chart->SetRowLabel(number, NumberText(number));
    }
    m_chart->Refresh();
}

} // namespace presentation
