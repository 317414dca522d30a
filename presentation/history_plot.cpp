/*
 * Stacks one QCustomPlot axis rect per charted channel under a legend row, each strip holding one
 * graph per satellite. SetData groups frame indices by satellite, Rebuild recreates legend, strips
 * and graphs from that grouping, then ShowAll fits the x range. m_graphs is indexed [strip][index
 * into m_satellites], so both must be rebuilt together. Every strip's key axis is wired to
 * FollowRange, which copies one x range to all strips, picks tick formats and point styling, and
 * emits xRangeChanged; m_following stops the copies feeding back into it.
 */
#include "presentation/history_plot.h"

#include "decoding/channel_table.h"
#include "presentation/look.h"
#include "presentation/value_text.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace presentation {
namespace {

// Used both to widen a strip's hit area and as the hover radius in pixels.
constexpr double kHitPixels = 8; // how near the mouse must come to a point
// Below this many frames in view the points are drawn as dots on the lines as well; above, the
// lines alone show the shape and drawing stays quick.
constexpr int kDotsUpTo = 600;
// Zoom(1.5) turns a width of 90 into 60 around the same centre.
constexpr double kZoomStep = 1.5;
// One key press moves the range by a fifth of its width.
constexpr double kPanStep = 0.2;
constexpr double kDay = 86'400;
// Records further apart than this belong to different passes.
constexpr double kPassGapSeconds = 20 * 60;

// Gives the caption alone, or "caption (unit)" when the channel has a unit.
QString StripLabel(const decoding::Channel &channel)
{
    const QString caption = QString::fromUtf8(channel.caption.data(),
        static_cast<qsizetype>(channel.caption.size()));
    if (channel.unit.empty())
        return caption;
    return caption + QStringLiteral(" (")
        + QString::fromUtf8(channel.unit.data(), static_cast<qsizetype>(channel.unit.size()))
        + u')';
}

// The tick labels' form follows the width of the range: dates for weeks, times for minutes.
QString TimeFormat(double seconds)
{
    // A 2-hour span (7200 s) gets date and hh:mm on two lines; 5 days gets dates only; under an
    // hour gets hh:mm:ss.
    if (seconds > 3 * kDay)
        return QStringLiteral("yyyy-MM-dd");
    if (seconds > 3600)
        return QStringLiteral("yyyy-MM-dd\nhh:mm");
    return QStringLiteral("hh:mm:ss");
}

} // namespace

HistoryPlot::HistoryPlot(QWidget *parent)
    : QCustomPlot(parent)
    , m_timeTicker(new QCPAxisTickerDateTime)
{
    // Ticks are shown in UTC to match the "UTC" label of the lowest strip.
    m_timeTicker->setDateTimeSpec(Qt::UTC);
    // Rebuild limits dragging and zooming to the horizontal axis of each strip.
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Lines broken between passes are drawn as polylines, not segment by segment.
    setPlottingHint(QCP::phFastPolylines, true);
    // Strong focus lets clicks and Tab give the plot keyboard focus, which keyPressEvent needs.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events arrive only while a button is held, and frameHovered could
    // never fire.
    setMouseTracking(true);
    // Nothing to see before the first data: no axes.
    plotLayout()->clear();
    // With empty data this leaves a hidden legend and no strips.
    Rebuild();
}

void HistoryPlot::SetData(HistoryData frames)
{
    m_data = std::move(frames);
    // Frames are regrouped from scratch; each list fills in frame index order, which is x order,
    // and the binary searches in FollowRange and FrameAt depend on it.
    m_satellites.clear();
    for (int frame = 0; frame < m_data.FrameCount(); ++frame) {
        const int satellite = m_data.satellite[static_cast<std::size_t>(frame)];
        auto found = std::find_if(m_satellites.begin(), m_satellites.end(),
            [satellite](const SatelliteFrames &s) { return s.satellite == satellite; });
        if (found == m_satellites.end()) {
            m_satellites.push_back({ satellite, {} });
            found = m_satellites.end() - 1;
        }
        found->frames.push_back(frame);
    }
    // Sorting by satellite number fixes the order of graphs in each strip and of legend entries.
    std::sort(m_satellites.begin(), m_satellites.end(),
        [](const SatelliteFrames &a, const SatelliteFrames &b) { return a.satellite < b.satellite; });
    // ShowAll sets the range through the strips, so they must exist first.
    Rebuild();
    ShowAll();
}

void HistoryPlot::Rebuild()
{
    clearGraphs();
    // Clearing the layout deletes the old legend and axis rects, so m_strips holds stale pointers
    // until the next line.
    plotLayout()->clear();
    m_strips.clear();
    m_graphs.clear();
    // The old rects that used this margin group are already gone.
    delete m_margins;
    m_margins = new QCPMarginGroup(this);

    m_legend = new QCPLegend;
    plotLayout()->addElement(0, 0, m_legend);
    m_legend->setLayer(QStringLiteral("legend"));
    m_legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    m_legend->setBorderPen(Qt::NoPen);
    m_legend->setMargins(QMargins(2, 2, 2, 2));
    m_legend->setVisible(!m_satellites.empty());
    // A tiny stretch keeps the legend row at its minimum height and gives the rest to the strips.
    plotLayout()->setRowStretchFactor(0, 0.001);

    const auto strips = static_cast<int>(m_data.channels.size());
    for (int strip = 0; strip < strips; ++strip) {
        auto *rect = new QCPAxisRect(this);
        // Row 0 is the legend, so strip n sits in row n + 1.
        plotLayout()->addElement(strip + 1, 0, rect);
        // Sharing left and right margins lines the plot areas up, so x positions match across
        // strips even when value labels differ in width.
        rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_margins);
        rect->setRangeDrag(Qt::Horizontal);
        rect->setRangeZoom(Qt::Horizontal);
        QCPAxis *keyAxis = rect->axis(QCPAxis::atBottom);
        QCPAxis *valueAxis = rect->axis(QCPAxis::atLeft);
        if (m_data.timeAxis) {
            keyAxis->setTicker(m_timeTicker);
        } else {
            keyAxis->setNumberFormat(QStringLiteral("f"));
            keyAxis->setNumberPrecision(0);
        }
        // Only the lowest strip labels the shared axis.
        keyAxis->setTickLabels(strip == strips - 1);
        if (strip == strips - 1)
            keyAxis->setLabel(m_data.timeAxis ? QStringLiteral("UTC") : QStringLiteral("frame"));

        const int channelIndex = m_data.channels[static_cast<std::size_t>(strip)];
        const decoding::Channel &channel
            = decoding::kChannels.at(static_cast<std::size_t>(channelIndex));
        valueAxis->setLabel(StripLabel(channel));
        const std::vector<double> &values = m_data.values[static_cast<std::size_t>(strip)];
        const QList<QPair<double, QString>> words
            = ValueWords(channel, QList<double>(values.begin(), values.end()));
        // When the channel has words, a text ticker shows them at their values instead of numeric
        // ticks.
        if (!words.isEmpty()) {
            QSharedPointer<QCPAxisTickerText> ticker(new QCPAxisTickerText);
            for (const auto &[value, word] : words)
                ticker->addTick(value, word);
            valueAxis->setTicker(ticker);
        }

        std::vector<QCPGraph *> graphs;
        for (const SatelliteFrames &satellite : m_satellites) {
            QVector<double> keys, points;
            keys.reserve(static_cast<qsizetype>(satellite.frames.size()));
            points.reserve(keys.capacity());
            for (int frame : satellite.frames) {
                const double x = m_data.x[static_cast<std::size_t>(frame)];
                // No line from one pass to the next: a point without a value breaks it.
                if (m_data.timeAxis && !keys.isEmpty() && x - keys.last() > kPassGapSeconds) {
                    keys.append((keys.last() + x) / 2);
                    points.append(std::numeric_limits<double>::quiet_NaN());
                }
                keys.append(x);
                points.append(values[static_cast<std::size_t>(frame)]);
            }
            QCPGraph *graph = addGraph(keyAxis, valueAxis);
            // The final true tells QCustomPlot the keys are already sorted, which the x-ordered
            // frame lists guarantee.
            graph->setData(keys, points, true);
            const QColor colour = SatelliteColor(satellite.satellite);
            graph->setPen(QPen(colour, 1.5));
            graph->setName(SatelliteName(satellite.satellite));
            // Each satellite appears once in the legend, taken from the top strip.
            graph->removeFromLegend();
            if (strip == 0)
                graph->addToLegend(m_legend);
            graphs.push_back(graph);
        }
        // Word channels keep their words in view; numbers get a little room above and below.
        bool found = false;
        QCPRange range;
        // The value range is the union over all satellites' graphs in this strip.
        for (QCPGraph *graph : graphs) {
            bool graphFound = false;
            const QCPRange graphRange = graph->getValueRange(graphFound);
            if (graphFound)
                range = found ? QCPRange(std::min(range.lower, graphRange.lower),
                                    std::max(range.upper, graphRange.upper))
                              : graphRange;
            found = found || graphFound;
        }
        // A strip with no values still gets a usable 0 to 1 range.
        if (!found)
            range = QCPRange(0, 1);
        // Values 10 to 20 give 0.8 of room, so 9.2 to 20.8; a flat range gets 1 on each side.
        const double room = range.size() > 0 ? range.size() * 0.08 : 1;
        valueAxis->setRange(range.lower - room, range.upper + room);

        // Dragging or zooming any strip reaches FollowRange, which moves the others with it.
        connect(keyAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            &HistoryPlot::FollowRange);
        m_strips.push_back(rect);
        m_graphs.push_back(std::move(graphs));
    }
}

QCPRange HistoryPlot::XRange() const
{
    if (m_strips.empty())
        return {};
    // The top strip's key axis is the reference; FollowRange copies its range to the rest.
    return m_strips.front()->axis(QCPAxis::atBottom)->range();
}

void HistoryPlot::SetXRange(const QCPRange &range)
{
    if (m_strips.empty())
        return;
    m_strips.front()->axis(QCPAxis::atBottom)->setRange(range);
}

void HistoryPlot::Zoom(double factor)
{
    const QCPRange range = XRange();
    // Range 0 to 90 with factor 1.5: half is 30, so 15 to 75.
    const double half = range.size() / 2 / factor;
    SetXRange(QCPRange(range.center() - half, range.center() + half));
}

void HistoryPlot::Pan(double fraction)
{
    const QCPRange range = XRange();
    // Range 0 to 100 panned by 0.2 becomes 20 to 120.
    const double shift = range.size() * fraction;
    SetXRange(QCPRange(range.lower + shift, range.upper + shift));
}

void HistoryPlot::ShowAll()
{
    // With no frames the time axis shows the last day up to now, a frame axis 0 to 1.
    if (m_data.x.empty()) {
        const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        SetXRange(m_data.timeAxis ? QCPRange(now - kDay, now) : QCPRange(0, 1));
        FollowRange(XRange());
        return;
    }
    const auto [low, high] = std::minmax_element(m_data.x.begin(), m_data.x.end());
    // Frames from 0 to 1000 get 20 of padding, so -20 to 1020; a single x value gets 600 s or 1
    // instead.
    double room = (*high - *low) * 0.02;
    if (room <= 0)
        room = m_data.timeAxis ? 600 : 1;
    SetXRange(QCPRange(*low - room, *high + room));
    // A range set to what it was raises no change: follow it all the same.
    FollowRange(XRange());
}

void HistoryPlot::FollowRange(const QCPRange &range)
{
    // Setting each strip's range below raises rangeChanged, which calls back here; the flag ends
    // that loop.
    if (m_following)
        return;
    m_following = true;
    for (QCPAxisRect *strip : m_strips)
        strip->axis(QCPAxis::atBottom)->setRange(range);
    if (m_data.timeAxis)
        m_timeTicker->setDateTimeFormat(TimeFormat(range.size()));

    std::size_t inView = 0;
    for (const SatelliteFrames &satellite : m_satellites) {
        // Counts frames in view per satellite by binary search on x, without scanning every frame.
        const auto first = std::lower_bound(satellite.frames.begin(), satellite.frames.end(),
            range.lower, [this](int frame, double x) { return m_data.x[static_cast<std::size_t>(frame)] < x; });
        const auto last = std::upper_bound(first, satellite.frames.end(), range.upper,
            [this](double x, int frame) { return x < m_data.x[static_cast<std::size_t>(frame)]; });
        inView += static_cast<std::size_t>(last - first);
    }
    // Few frames: smooth lines with dots. Many: thin lines without smoothing, which the eye
    // cannot tell apart at that density and which draw many times faster.
    const bool few = inView <= static_cast<std::size_t>(kDotsUpTo);
    for (const std::vector<QCPGraph *> &graphs : m_graphs) {
        for (QCPGraph *graph : graphs) {
            // The satellite's colour is kept from the current pen; only width, smoothing and dots
            // change.
            const QColor colour = graph->pen().color();
            graph->setPen(QPen(colour, few ? 1.5 : 1));
            graph->setAntialiased(few);
            graph->setScatterStyle(few ? QCPScatterStyle(QCPScatterStyle::ssDisc, colour, 5)
                                       : QCPScatterStyle(QCPScatterStyle::ssNone));
        }
    }
    m_following = false;
    // A queued replot lets several range changes in one event draw once.
    replot(QCustomPlot::rpQueuedReplot);
    emit xRangeChanged(range);
}

std::vector<int> HistoryPlot::VisibleFrames() const
{
    const QCPRange range = XRange();
    std::vector<int> frames;
    // A linear scan with both range ends included, so the result is in frame index order.
    for (int frame = 0; frame < m_data.FrameCount(); ++frame) {
        const double x = m_data.x[static_cast<std::size_t>(frame)];
        if (x >= range.lower && x <= range.upper)
            frames.push_back(frame);
    }
    return frames;
}

QCPGraph *HistoryPlot::SatelliteGraph(int strip, int satellite) const
{
    for (std::size_t i = 0; i < m_satellites.size(); ++i) {
        // The position in m_satellites is the graph's column in m_graphs; at throws
        // std::out_of_range for a bad strip.
        if (m_satellites[i].satellite == satellite)
            return m_graphs.at(static_cast<std::size_t>(strip)).at(i);
    }
    return nullptr;
}

QCPAxisRect *HistoryPlot::Strip(int strip) const
{
    return m_strips.at(static_cast<std::size_t>(strip));
}

int HistoryPlot::FrameAt(const QPoint &position) const
{
    for (std::size_t strip = 0; strip < m_strips.size(); ++strip) {
        QCPAxisRect *rect = m_strips[strip];
        // The first strip whose widened rectangle holds the position decides, returning -1 if no
        // point there is near enough.
        if (!rect->rect().adjusted(-kHitPixels, -kHitPixels, kHitPixels, kHitPixels)
                 .contains(position))
            continue;
        const QCPAxis *keyAxis = rect->axis(QCPAxis::atBottom);
        const QCPAxis *valueAxis = rect->axis(QCPAxis::atLeft);
        // Only frames whose x falls within 8 pixels either side are measured.
        const double low = keyAxis->pixelToCoord(position.x() - kHitPixels);
        const double high = keyAxis->pixelToCoord(position.x() + kHitPixels);
        int best = -1;
        // Starts at the squared radius, so only points within 8 pixels count; ties go to the later
        // frame.
        double bestDistance = kHitPixels * kHitPixels;
        for (const SatelliteFrames &satellite : m_satellites) {
            auto it = std::lower_bound(satellite.frames.begin(), satellite.frames.end(), low,
                [this](int frame, double x) { return m_data.x[static_cast<std::size_t>(frame)] < x; });
            for (; it != satellite.frames.end() && m_data.x[static_cast<std::size_t>(*it)] <= high;
                 ++it) {
                const auto frame = static_cast<std::size_t>(*it);
                const double dx = keyAxis->coordToPixel(m_data.x[frame]) - position.x();
                const double dy = valueAxis->coordToPixel(m_data.values[strip][frame]) - position.y();
                const double distance = dx * dx + dy * dy;
                if (distance <= bestDistance) {
                    bestDistance = distance;
                    best = *it;
                }
            }
        }
        return best;
    }
    return -1;
}

QPoint HistoryPlot::PointPosition(int strip, int frame) const
{
    // Strip and the at calls throw std::out_of_range for a bad strip or frame.
    const QCPAxisRect *rect = Strip(strip);
    const auto index = static_cast<std::size_t>(frame);
    return QPointF(rect->axis(QCPAxis::atBottom)->coordToPixel(m_data.x.at(index)),
        rect->axis(QCPAxis::atLeft)
            ->coordToPixel(m_data.values.at(static_cast<std::size_t>(strip)).at(index)))
        .toPoint();
}

void HistoryPlot::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // Plus and Equal both zoom in.
        Zoom(kZoomStep);
        break;
    case Qt::Key_Minus:
        Zoom(1 / kZoomStep);
        break;
    case Qt::Key_Left:
        Pan(-kPanStep);
        break;
    case Qt::Key_Right:
        Pan(kPanStep);
        break;
    case Qt::Key_Home:
        ShowAll();
        break;
    default:
        // Keys not handled here go to the base class and stay unaccepted.
        QCustomPlot::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HistoryPlot::mouseMoveEvent(QMouseEvent *event)
{
    // The base class handles dragging first; hovering is reported only with no button held, and -1
    // is sent when no point is near.
    QCustomPlot::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        emit frameHovered(FrameAt(event->position().toPoint()), event->globalPosition().toPoint());
}

} // namespace presentation
