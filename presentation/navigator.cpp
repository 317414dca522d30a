#include "presentation/navigator.h"

#include "decoding/frame_decoder.h"
#include "presentation/channel_panel.h"
#include "presentation/channel_selection.h"
#include "presentation/locale_text.h"
#include "presentation/look.h"

#include <QLineEdit>
#include <QScrollBar>

#include <algorithm>

namespace presentation {

Navigator::Navigator(const decoding::FrameStore &store, ChannelPanel &panel,
    ChannelSelection &selection, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_panel(panel)
    , m_selection(selection)
    , m_scroll(new QScrollBar(Qt::Horizontal, this))
    , m_counter(new QLineEdit(this))
{
    // Laid out as drawn: the counter at the left edge, the scroll bar 840 twips to its right.
    resize(Px(840 + 1095), Px(375));
    m_scroll->setObjectName(QStringLiteral("HScroll1"));
    m_scroll->setGeometry(Px(840), 0, Px(1095), Px(375));
    m_scroll->setRange(1, 1);
    m_scroll->setValue(1);
    m_scroll->setSingleStep(1);
    m_scroll->setPageStep(1);
    // Only a completed move counts: while the thumb is dragged, panel and counter stay.
    m_scroll->setTracking(false);

    m_counter->setObjectName(QStringLiteral("Text4"));
    m_counter->setGeometry(0, 0, Px(735), Px(285));
    m_counter->setFrame(false);
    m_counter->setFont(DialogFont());
    SetColour(m_counter, QPalette::Base, kFormGrey);

    connect(m_scroll, &QScrollBar::valueChanged, this, &Navigator::HScroll1_Change);
}

void Navigator::WriteCounter(int position)
{
    m_counter->setText(QLatin1Char('#') + NumberText(position) + QStringLiteral(" / ")
        + NumberText(m_store.FrameCount()));
}

void Navigator::HScroll1_Change(int position)
{
    WriteCounter(position);
    if (position > 0)
        m_panel.ShowFrame(position);
}

void Navigator::RefreshAfterDecode()
{
    m_scroll->setEnabled(true);
    WriteCounter(m_scroll->value());
    // Lowering the bound below the position moves it down and raises a position change.
    m_scroll->setRange(1, std::clamp<int>(m_store.FrameCount(), 1, decoding::kFrameCapacity));
    const int position = m_scroll->value();
    if (position <= 0)
        return;
    m_panel.ShowFrame(position);
    m_selection.Option1_Click(decoding::kPrimaryVoltChannel);
}

} // namespace presentation
