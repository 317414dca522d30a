#pragma once

#include <QString>
#include <QVector>

#include <qcustomplot.h>

#include <vector>

namespace presentation {

// Frames as the History window charts them, one entry per frame in the order of the x axis.
struct HistoryData
{
    // Seconds since 1970-01-01 UTC on a time axis; 1, 2, 3 ... in frame order otherwise.
    std::vector<double> x;
    std::vector<int> satellite; // 1 to 6
    std::vector<int> channels; // the channels charted, top strip first
    std::vector<std::vector<double>> values; // per entry of "channels", one value per frame
    bool timeAxis = true;

    int FrameCount() const { return static_cast<int>(x.size()); }
};

// Charts channels over many frames: one strip per channel stacked over one shared x axis, one
// series per satellite in its own colour. Drawing stays quick with a million frames because the
// plot thins the points it draws to what the pixels can show.
//
// Mouse: the wheel zooms the x axis, dragging pans it. Keys: + and - zoom, Left and Right pan,
// Home shows every frame.
class HistoryPlot : public QCustomPlot
{
    Q_OBJECT

public:
    explicit HistoryPlot(QWidget *parent = nullptr);

    // Charts "frames" over their whole x range, or "frames" alone for an empty one.
    void SetData(HistoryData frames);
    const HistoryData &Data() const { return m_data; }

    // The x range on show.
    QCPRange XRange() const;
    void SetXRange(const QCPRange &range);
    // "factor" above 1 zooms in around the middle of the range, below 1 out.
    void Zoom(double factor);
    // Moves the range by "fraction" of its width: positive to the right.
    void Pan(double fraction);
    void ShowAll();

    // The frames whose x lies in the range on show, in x order.
    std::vector<int> VisibleFrames() const;

    // The graph of "satellite" in the strip of channel entry "strip"; null when that satellite
    // has no frames.
    QCPGraph *SatelliteGraph(int strip, int satellite) const;
    QCPAxisRect *Strip(int strip) const;
    int StripCount() const { return static_cast<int>(m_strips.size()); }

    // The frame whose point lies within a few pixels of "position" (widget coordinates); -1 for
    // none.
    int FrameAt(const QPoint &position) const;
    // Where the point of "frame" in "strip" is drawn, in widget coordinates.
    QPoint PointPosition(int strip, int frame) const;

signals:
    // The x range on show changed, by the user or by a call.
    void xRangeChanged(const QCPRange &range);
    // The mouse rests near the point of "frame" (-1: near none) at "globalPosition".
    void frameHovered(int frame, const QPoint &globalPosition);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void Rebuild();
    void FollowRange(const QCPRange &range);

    struct SatelliteFrames
    {
        int satellite;
        std::vector<int> frames; // indices into m_data, in x order
    };
    HistoryData m_data;
    std::vector<SatelliteFrames> m_satellites;
    std::vector<QCPAxisRect *> m_strips;
    // [strip][index into m_satellites]
    std::vector<std::vector<QCPGraph *>> m_graphs;
    QCPLegend *m_legend = nullptr;
    QCPMarginGroup *m_margins = nullptr;
    QSharedPointer<QCPAxisTickerDateTime> m_timeTicker;
    bool m_following = false;
};

} // namespace presentation
