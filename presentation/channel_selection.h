#pragma once

#include <QObject>

namespace presentation {

class ChannelPanel;
class HistoryChart;

// Picking a channel: its value box is highlighted and its history charted.
class ChannelSelection : public QObject
{
    Q_OBJECT

public:
    // Follows the clicks on the panel's option buttons.
    ChannelSelection(ChannelPanel &panel, HistoryChart &chart, QObject *parent = nullptr);

    // Also run after every decode, with decoding::kPrimaryVoltChannel, whatever was selected
    // before.
    void Option1_Click(int channel);

private:
    ChannelPanel &m_panel;
    HistoryChart &m_chart;
};

} // namespace presentation
