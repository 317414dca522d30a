#pragma once

#include "presentation/waterfall_picture.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace presentation {

// Where one heard record lies in the recording, and the number it has in the paste box.
struct RecordSpan
{
    double startSeconds = 0;
    double endSeconds = 0;
    int number = 0;
    int satellite = 0; // 1 to 6 as its call sign names it; 0 for unknown
    QString toolTip;
};

// The waterfall: spectrum over time, time running left to right and frequency upwards, with the
// tone the decoder followed drawn over it and each heard record's span marked with its number.
// Clicking a span asks for that record.
class WaterfallView : public QWidget
{
    Q_OBJECT

public:
    explicit WaterfallView(QWidget *parent = nullptr);

    void SetPicture(const WaterfallPicture &picture);
    // Points of the followed tone: x in seconds, y in Hz.
    void SetToneTrack(const QList<QPointF> &track);
    void SetSpans(const QList<RecordSpan> &spans);
    // The stretch of time the view shows, from the left edge to the right.
    void SetTimeRange(double fromSeconds, double toSeconds);

    const QList<RecordSpan> &Spans() const { return m_spans; }
    // Where record "index" of Spans() is drawn, in widget coordinates; empty when out of view.
    QRect SpanRect(int index) const;
    // The times marked below the picture, in seconds, and where the label of "seconds" is
    // written, in widget coordinates.
    QList<double> TimeTicks() const;
    QRect TimeLabelRect(double seconds) const;

    QSize sizeHint() const override { return { 900, 380 }; }

signals:
    void spanClicked(int number);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRect PlotRect() const;
    double X(double seconds) const;
    double Y(double hz) const;
    int SpanAt(const QPoint &position) const;

    WaterfallPicture m_picture;
    QList<QPointF> m_track;
    QList<RecordSpan> m_spans;
    double m_from = 0, m_to = 1;
};

} // namespace presentation
