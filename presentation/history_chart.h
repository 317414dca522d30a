#pragma once

#include <QGroupBox>

namespace decoding {
class FrameStore;
}

namespace presentation {

class ChartControl;

// The "Chart" frame: the history of one channel over all decoded frames, frame 1 first.
class HistoryChart : public QGroupBox
{
    Q_OBJECT

public:
    explicit HistoryChart(const decoding::FrameStore &store, QWidget *parent = nullptr);

    ChartControl *MSChart1() const { return m_chart; }

    // Titles the frame with the caption of "channel" and charts it over frames 1 to FrameCount.
    // With no frames decoded the chart keeps what it showed.
    void ShowChannelChart(int channel);

private:
    const decoding::FrameStore &m_store;
    ChartControl *m_chart = nullptr;
};

} // namespace presentation
