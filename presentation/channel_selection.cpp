/*
 * Forwards the panel's optionClicked signal to Option1_Click, which highlights the chosen
 * channel's value box and then charts that channel's history.
 */
#include "presentation/channel_selection.h"

#include "presentation/channel_panel.h"
#include "presentation/history_chart.h"

namespace presentation {

ChannelSelection::ChannelSelection(ChannelPanel &panel, HistoryChart &chart, QObject *parent)
    : QObject(parent)
    , m_panel(panel)
    , m_chart(chart)
{
    connect(&m_panel, &ChannelPanel::optionClicked, this, &ChannelSelection::Option1_Click);
}

void ChannelSelection::Option1_Click(int channel)
{
    m_panel.Highlight(channel);
    m_chart.ShowChannelChart(channel);
}

} // namespace presentation
