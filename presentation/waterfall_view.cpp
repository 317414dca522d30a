/*
 * Draws a waterfall picture, a followed tone and numbered record spans on shared axes, and turns
 * clicks and hovers over a span into a signal, a tooltip and a hand cursor. The setters store
 * their data and call update. paintEvent maps seconds and hertz to pixels through X and Y, which
 * read the time range, the picture's band and the plot rectangle left inside the axis margins.
 * Painting, hit testing and clicks all place a span through SpanRect, so they agree on where each
 * one is.
 */
#include "presentation/waterfall_view.h"

#include "presentation/look.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <cmath>

namespace presentation {
namespace {

constexpr int kAxisWidth = 64; // room for "3000 Hz" on the left
constexpr int kAxisHeight = 20; // room for the times below
constexpr int kSpanBand = 18; // the numbered band above the picture
// Tone points further apart than this belong to different stretches of the track.
constexpr double kTrackGapSeconds = 3;

const QColor kBackground(8, 10, 40);
// Translucent, so the tone under it still shows.
const QColor kTrackColour(255, 70, 200, 170);
const QColor kSpanColour(255, 255, 255);

// Rounds to whole seconds and writes minutes, then seconds padded to two digits: 125.4 becomes 125
// and then "2:05".
QString TimeText(double seconds)
{
    const auto whole = static_cast<long>(std::lround(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// A step of 1, 2 or 5 times a power of ten that puts about "count" ticks into "range".
double TickStep(double range, double count)
{
    // For a range of 3000 and 7.5 ticks, raw is 400 and power is 100; 100 and 200 fall short, so
    // 500 is returned.
    const double raw = range / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double step : { 1.0, 2.0, 5.0, 10.0 }) {
        if (step * power >= raw)
            return step * power;
    }
    return 10 * power;
}

} // namespace

WaterfallView::WaterfallView(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(320, 160);
    // Move events then arrive with no button held, which the cursor change in event relies on.
    setMouseTracking(true);
    // paintEvent fills every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WaterfallView::SetPicture(const WaterfallPicture &picture)
{
    m_picture = picture;
    update();
}

void WaterfallView::SetToneTrack(const QList<QPointF> &track)
{
    m_track = track;
    update();
}

void WaterfallView::SetSpans(const QList<RecordSpan> &spans)
{
    m_spans = spans;
    update();
}

void WaterfallView::SetTimeRange(double fromSeconds, double toSeconds)
{
    m_from = fromSeconds;
    // Keeping the range at least a millisecond wide means X never divides by zero.
    m_to = std::max(toSeconds, fromSeconds + 1e-3);
    update();
}

QRect WaterfallView::PlotRect() const
{
    // Margins are left for the frequency labels on the left, the numbered band on top and the time
    // labels below.
    return rect().adjusted(kAxisWidth, kSpanBand, -8, -kAxisHeight);
}

double WaterfallView::X(double seconds) const
{
    const QRect plot = PlotRect();
    return plot.left() + (seconds - m_from) / (m_to - m_from) * plot.width();
}

double WaterfallView::Y(double hz) const
{
    const QRect plot = PlotRect();
    const double low = m_picture.lowHz, high = m_picture.highHz;
    // Without a band of positive width, every frequency maps to the bottom edge.
    if (!(high > low))
        return plot.bottom();
    return plot.top() + (high - hz) / (high - low) * plot.height();
}

QRect WaterfallView::SpanRect(int index) const
{
    if (index < 0 || index >= m_spans.size())
        return {};
    const QRect plot = PlotRect();
    const RecordSpan &span = m_spans[index];
    // The span is clipped to the plot's width. Its rectangle runs from the widget's top, band
    // included, down to the plot's bottom, so a click on the number or on the picture both find
    // it.
    const double left = std::max<double>(X(span.startSeconds), plot.left());
    const double right = std::min<double>(X(span.endSeconds), plot.right());
    if (right <= left)
        return {};
    return QRect(QPoint(static_cast<int>(left), 0),
        QPoint(static_cast<int>(std::ceil(right)), plot.bottom()));
}

int WaterfallView::SpanAt(const QPoint &position) const
{
    for (int i = 0; i < m_spans.size(); ++i) {
        if (SpanRect(i).contains(position))
            return i;
    }
    return -1;
}

void WaterfallView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QRect plot = PlotRect();
    painter.fillRect(plot, kBackground);

    painter.save();
    painter.setClipRect(plot);
    if (!m_picture.IsEmpty()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is stretched between the x positions of its start and end, so it moves and
        // scales with the time range, as the track and spans do.
        const QRectF target(QPointF(X(m_picture.startSeconds), plot.top()),
            QPointF(X(m_picture.EndSeconds()), plot.top() + plot.height()));
        painter.drawImage(target, m_picture.image);
    }

    // Spans first, so the track stays visible over them.
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_spans.size(); ++i) {
        const QRect span = SpanRect(i).intersected(plot);
        if (span.isEmpty())
            continue;
        QColor fill = kSpanColour;
        fill.setAlpha(28);
        painter.fillRect(span, fill);
        painter.setPen(QPen(QColor(255, 255, 255, 140), 1, Qt::DashLine));
        painter.drawLine(span.topLeft(), span.bottomLeft());
        painter.drawLine(span.topRight(), span.bottomRight());
    }

    QPainterPath track;
    bool open = false;
    double lastSeconds = 0;
    for (const QPointF &point : m_track) {
        const QPointF at(X(point.x()), Y(point.y()));
        // A new subpath starts at the first point and after any jump of more than three seconds,
        // so separate stretches of the tone are not joined by a line.
        if (!open || point.x() - lastSeconds > kTrackGapSeconds)
            track.moveTo(at);
        else
            track.lineTo(at);
        open = true;
        lastSeconds = point.x();
    }
    painter.setPen(QPen(kTrackColour, 1.4));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(track);
    painter.restore();

    // The numbered band above the picture, as the records are numbered in the paste box.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < m_spans.size(); ++i) {
        QRect span = SpanRect(i);
        if (span.isEmpty())
            continue;
        span.setBottom(kSpanBand - 3);
        span.setTop(2);
        // Each satellite in its own colour, as in the chart, so a pass of two reads apart.
        const QColor band = m_spans[i].satellite != 0 ? SatelliteColor(m_spans[i].satellite)
                                                      : QColor(70, 90, 160);
        painter.fillRect(span, band);
        // Perceived brightness, from weighted red, green and blue, picks black text on light bands
        // and white text on dark ones.
        const double brightness = 0.299 * band.red() + 0.587 * band.green() + 0.114 * band.blue();
        painter.setPen(brightness > 140 ? Qt::black : Qt::white);
        const QString number = QStringLiteral("#%1").arg(m_spans[i].number);
        // The number is left out when it does not fit the span with four pixels to spare.
        if (painter.fontMetrics().horizontalAdvance(number) + 4 <= span.width())
            painter.drawText(span, Qt::AlignCenter, number);
    }

    // Axes: frequency on the left, time below.
    painter.setPen(palette().windowText().color());
    const QFontMetrics metrics = painter.fontMetrics();
    if (m_picture.highHz > m_picture.lowHz) {
        // Aims for one frequency tick per 40 pixels of plot height, starting at the first multiple
        // of the step at or above the low edge.
        const double step = TickStep(m_picture.highHz - m_picture.lowHz, plot.height() / 40.0);
        for (double hz = std::ceil(m_picture.lowHz / step) * step; hz <= m_picture.highHz;
             hz += step) {
            const int y = static_cast<int>(std::lround(Y(hz)));
            painter.drawLine(plot.left() - 4, y, plot.left() - 1, y);
            painter.drawText(QRect(0, y - metrics.height() / 2, kAxisWidth - 6, metrics.height()),
                Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 Hz").arg(hz));
        }
    }
    for (const double t : TimeTicks()) {
        const int x = static_cast<int>(std::lround(X(t)));
        painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 4);
        painter.drawText(TimeLabelRect(t), Qt::AlignCenter, TimeText(t));
    }
}

QList<double> WaterfallView::TimeTicks() const
{
    QList<double> ticks;
    // Aims for one time tick per 90 pixels of width, but never fewer than two.
    const double step = TickStep(m_to - m_from, std::max(2.0, PlotRect().width() / 90.0));
    for (double t = std::ceil(m_from / step) * step; t <= m_to; t += step)
        ticks << t;
    return ticks;
}

QRect WaterfallView::TimeLabelRect(double seconds) const
{
    const QString text = TimeText(seconds);
    const int width = fontMetrics().horizontalAdvance(text) + 2;
    const int x = static_cast<int>(std::lround(X(seconds)));
    // Centred under its tick, but moved inwards where that would cut it at the edge.
    const int left = std::clamp(x - width / 2, 0, std::max(0, this->width() - width));
    return QRect(left, PlotRect().bottom() + 4, width, kAxisHeight - 4);
}

void WaterfallView::mousePressEvent(QMouseEvent *event)
{
    const int index = SpanAt(event->position().toPoint());
    // The signal carries the record's number, not its index in Spans().
    if (event->button() == Qt::LeftButton && index >= 0)
        emit spanClicked(m_spans[index].number);
    QWidget::mousePressEvent(event);
}

bool WaterfallView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int index = SpanAt(help->pos());
        if (index >= 0 && !m_spans[index].toolTip.isEmpty())
            QToolTip::showText(help->globalPos(), m_spans[index].toolTip, this);
        else
            QToolTip::hideText();
        // The tooltip event is always consumed; away from a span with text, any tooltip already
        // shown is hidden.
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const auto *move = static_cast<QMouseEvent *>(event);
        // The cursor changes and the event still goes on to QWidget.
        setCursor(
            SpanAt(move->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::event(event);
}

} // namespace presentation
