/*
 * Charts one channel of the decoded frames in a ChartControl, one row per frame. ShowChannelChart
 * sets the row count first, fills each row's value text, label, satellite group and tooltip from
 * the frame store, then passes word labels for the value axis and calls Refresh, which the control
 * needs after its rows are filled.
 */
#include "presentation/history_chart.h"

#include "decoding/frame_decoder.h"
#include "presentation/chart_control.h"
#include "presentation/locale_text.h"
#include "presentation/look.h"
#include "presentation/value_text.h"

namespace presentation {

HistoryChart::HistoryChart(const decoding::FrameStore &store, QWidget *parent)
    : QGroupBox(QStringLiteral("Chart"), parent)
    , m_store(store)
    , m_chart(new ChartControl(this))
{
    m_chart->setObjectName(QStringLiteral("MSChart1"));
    // Px divides twips by 15: (120, 240) becomes (8, 16) and 10935 by 3855 becomes 729 by 257
    // pixels.
    m_chart->setGeometry(Px(120), Px(240), Px(10935), Px(3855));
}

void HistoryChart::ShowChannelChart(int channel)
{
    const decoding::Channel &shown = decoding::kChannels.at(static_cast<std::size_t>(channel));
    // The title is set before the frame-count check, so with no frames the caption still changes
    // while the chart keeps its old rows.
    setTitle(QString::fromUtf8(shown.caption.data(), static_cast<qsizetype>(shown.caption.size())));
    const int frameCount = m_store.FrameCount();
    if (frameCount <= 0)
        return;
    // The space goes in front of the unit so the tooltip reads value and unit apart; an empty unit
    // adds nothing.
    const QString unit = shown.unit.empty()
        ? QString()
        : u' ' + QString::fromUtf8(shown.unit.data(), static_cast<qsizetype>(shown.unit.size()));
    QList<double> values;
    // Every row from 1 to frameCount is written below, so no row keeps text from an earlier
    // channel.
    m_chart->SetRowCount(frameCount);
    for (int number = 1; number <= frameCount; ++number) {
        const decoding::TelemetryFrame &frame = m_store.Frames(number);
        const double value = frame.value[static_cast<std::size_t>(channel)];
        const QString satellite = FrameSatellite(frame);
        values << value;
        // NumberText uses the locale's decimal separator, which is how ChartControl reads the
        // value back as a number.
        m_chart->SetData(number, NumberText(value));
        m_chart->SetRowLabel(number, NumberText(number));
        // The colour comes from the satellite number, so each satellite keeps its colour whichever
        // others are present.
        m_chart->SetRowGroup(number, satellite, SatelliteColor(FrameSatelliteNumber(frame)));
        m_chart->SetRowToolTip(number,
            QStringLiteral("Frame %1, %2: %3%4")
                .arg(NumberText(number), satellite, ValueText(shown, value), unit));
    }
    m_chart->SetValueWords(ValueWords(shown, values));
    m_chart->Refresh();
}

} // namespace presentation
