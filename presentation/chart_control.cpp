/*
 * Draws a line chart of 1-based rows whose values arrive as text. Callers set the row count, the
 * values, labels, tooltips and groups, and nothing changes on screen until Refresh. Refresh parses
 * each value with the current locale and draws the finite ones. It also rebuilds the category
 * labels on both axes, splits the points into coloured scatter series when there is more than one
 * group, and places the red ring on the current row. PointPosition and LabelPosition map chart
 * positions back into widget coordinates. The viewport's event filter uses them through RowAt to
 * turn clicks into rowClicked and to show per-row tooltips.
 */
#include "presentation/chart_control.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHash>
#include <QHelpEvent>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace presentation {
namespace {

constexpr qreal kMarkerSize = 14; // the current-row ring
constexpr qreal kGroupPointSize = 9;
// This is a distance in widget pixels, which RowAt measures from each drawn point.
constexpr qreal kHitPixels = 8; // how near a click or hover must come to a point

// One colour per group, in the order of their names; none of them is the marker's red.
const QColor kGroupColours[] = { { 31, 119, 180 }, { 44, 160, 44 }, { 255, 127, 14 },
    { 148, 103, 189 }, { 140, 86, 75 }, { 227, 119, 194 }, { 23, 190, 207 }, { 127, 127, 127 } };
const QColor kMarkerColour(220, 0, 0);
const QColor kLinkingLineColour(170, 170, 170);

// A label every "step" rows keeps 1 to 100 frames readable: 1, 2, 5, 10, 20 ...
int LabelStep(int rows)
{
    // Picks the smallest step that leaves at most 12 labels after the first. Example: 100 rows
    // give 100, 50 and 20 labels for steps 1, 2 and 5, and 10 labels for step 10, so the step is
    // 10. More than 600 rows fall through to 100.
    for (int step : { 1, 2, 5, 10, 20, 50 }) {
        if (rows / step <= 12)
            return step;
    }
    return 100;
}

void ClearCategories(QCategoryAxis *axis)
{
    // Removes every category label, so the axis can be rebuilt from scratch.
    for (const QString &label : axis->categoriesLabels())
        axis->remove(label);
}

// 1, 2 or 5 times a power of ten, at least "least".
double NiceStep(double least)
{
    // Example: least 0.3 gives a magnitude of 0.1, and the first fitting factor is 5, so the step
    // is 0.5. Least 7 fits none of 1, 2 or 5 and gets 10. The tolerance keeps rounding from
    // pushing an exact nice value up to the next one. Callers pass only positive values, because a
    // flat range is widened first.
    const double magnitude = std::pow(10.0, std::floor(std::log10(least)));
    for (const double factor : { 1.0, 2.0, 5.0 }) {
        if (factor * magnitude >= least * (1 - 1e-9))
            return factor * magnitude;
    }
    return 10 * magnitude;
}

} // namespace

ChartControl::ChartControl(QWidget *parent)
    : QWidget(parent)
    , m_chart(new QChart)
    , m_series(new QLineSeries)
    , m_marker(new QScatterSeries)
    , m_axisX(new QCategoryAxis)
    , m_axisY(new QCategoryAxis)
{
    m_series->setPointsVisible(true);
    m_chart->addSeries(m_series);
    // Keeps the series' default colour so the single-group case can return to it.
    m_lineColour = m_series->color();
    m_marker->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    m_marker->setMarkerSize(kMarkerSize);
    // The current-row marker is an unfilled red ring drawn around the point.
    m_marker->setBrush(Qt::NoBrush);
    m_marker->setPen(QPen(kMarkerColour, 2.5));
    m_chart->addSeries(m_marker);
    m_chart->legend()->hide();
    // The legend stays hidden until ColourGroups finds at least two groups.
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);

    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setRange(0, 1);
    m_axisY->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisY->setRange(0, 1);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    for (QAbstractSeries *series :
        { static_cast<QAbstractSeries *>(m_series), static_cast<QAbstractSeries *>(m_marker) }) {
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
    }
    // Nothing to scale before the first channel is charted.
    m_axisX->hide();
    m_axisY->hide();

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    // This tooltip shows whenever the event filter does not claim the hover for a row.
    m_view->setToolTip(QStringLiteral("graphical value"));
    // Only the chart's own background is painted: the frame around the control stays whole.
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setBackgroundBrush(Qt::NoBrush);
    // Not a style sheet: tooltips take the style sheet of the widget they are shown for, and
    // "background: transparent" turned them into black boxes.
    m_view->setAutoFillBackground(false);
    m_view->viewport()->setAutoFillBackground(false);
    // Clicks and hovers reach the viewport, not this widget, so they are caught there.
    m_view->viewport()->installEventFilter(this);
}

void ChartControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
}

void ChartControl::SetRowCount(int rows)
{
    // A negative count means no rows. Rows added at the end start empty and are not drawn until
    // they get a parsable value.
    m_rows.resize(std::max(rows, 0));
}

void ChartControl::SetData(int row, const QString &valueText)
{
    // Rows are numbered from 1, and the row must lie within RowCount; no check is made here.
    m_rows[row - 1].value = valueText;
}

void ChartControl::SetRowLabel(int row, const QString &label)
{
    m_rows[row - 1].label = label;
}

void ChartControl::SetRowToolTip(int row, const QString &text)
{
    m_rows[row - 1].toolTip = text;
}

void ChartControl::SetRowGroup(int row, const QString &group, const QColor &colour)
{
    m_rows[row - 1].group = group;
    m_rows[row - 1].groupColour = colour;
}

void ChartControl::SetValueWords(const QList<QPair<double, QString>> &words)
{
    m_words = words;
}

void ChartControl::Refresh()
{
    const QLocale locale;
    QList<QPointF> points;
    points.reserve(m_rows.size());
    // The first drawn point resets low and high. If no point is drawn, both stay 0 and the
    // flat-range rule widens the scale.
    double low = 0;
    double high = 0;
    bool wholeNumbers = true;
    for (int row = 1; row <= RowCount(); ++row) {
        Row &entry = m_rows[row - 1];
        bool ok = false;
        // Parsing follows the default locale, so a decimal comma is read in locales that use one.
        // Text that is empty or does not parse leaves the row undrawn.
        entry.number = locale.toDouble(entry.value, &ok);
        entry.drawn = ok && std::isfinite(entry.number);
        if (!entry.drawn)
            continue;
        if (points.isEmpty())
            low = high = entry.number;
        low = std::min(low, entry.number);
        high = std::max(high, entry.number);
        wholeNumbers = wholeNumbers && entry.number == std::floor(entry.number);
        // The x value is the row number, so the line joins drawn neighbours straight across
        // undrawn rows.
        points.append(QPointF(row, entry.number));
    }
    m_series->replace(points);

    ClearCategories(m_axisX);
    m_labelStep = LabelStep(RowCount());
    for (int row = 1; row <= RowCount(); ++row) {
        // The first row is always labelled, then every multiple of the step: 1, 10, 20 ... for a
        // step of 10.
        if (row == 1 || row % m_labelStep == 0)
            m_axisX->append(m_rows[row - 1].label, row);
    }
    // Half a row of room at either end, or more when the rows are narrow, so that the ring
    // around the first or the last point is drawn whole.
    const qreal plotWidth
        = m_chart->plotArea().width() > 40 ? m_chart->plotArea().width() : width() * 0.9;
    // Before the chart is laid out, its plot area may be tiny, so 90% of the widget width stands
    // in for it. Example: 100 rows over 400 pixels is 0.25 rows per pixel, so the room is (7 + 2)
    // × 0.25 = 2.25 rows. The range is then -1.25 to 102.25.
    const double rowsPerPixel = RowCount() / std::max<qreal>(plotWidth, 40);
    const double endRoom = std::max(0.5, (kMarkerSize / 2 + 2) * rowsPerPixel);
    m_axisX->setRange(1 - endRoom, RowCount() + endRoom);
    m_axisX->show();

    ScaleValueAxis(low, high, wholeNumbers);
    m_axisY->show();
    // ColourGroups needs the drawn flags set above. It re-adds the marker series, so PlaceMarker
    // comes after it.
    ColourGroups();
    PlaceMarker();
}

void ChartControl::ScaleValueAxis(double low, double high, bool wholeNumbers)
{
    ClearCategories(m_axisY);
    // Room for half a marker beyond the outermost points, so no point is cut at the edge.
    const qreal plotHeight
        = m_chart->plotArea().height() > 40 ? m_chart->plotArea().height() : height() * 0.7;
    // The edge is the fraction of the plot height taken by half a ring plus 2 pixels.
    const double edge = (kMarkerSize / 2 + 2) / std::max<qreal>(plotHeight, 40);

    if (!m_words.isEmpty()) {
        // The first and last words are taken as the smallest and largest values, so the list is
        // read in ascending order.
        low = std::min(low, m_words.constFirst().first);
        high = std::max(high, m_words.constLast().first);
        if (high == low) {
            low -= 1;
            high += 1;
        }
        // The pad makes each margin equal "edge" of the whole range. Example: edge 0.05 over a
        // span of 10 gives 10 × 0.05 / 0.9 ≈ 0.56.
        const double pad = (high - low) * edge / (1 - 2 * edge);
        m_axisY->setRange(low - pad, high + pad);
        // The start value is set so the category boundaries begin at the bottom of the range.
        m_axisY->setStartValue(low - pad);
        // Words closer than a line of text would overlap: the lower one is kept.
        const double lineValue = (high - low + 2 * pad) * (m_axisY->labelsFont().pointSizeF() * 1.6)
            / std::max<qreal>(plotHeight, 40);
        // Values are taken in ascending order, so a word closer than one text line to the last
        // kept word is dropped, and the lower one stays.
        double last = -INFINITY;
        for (const auto &[value, word] : std::as_const(m_words)) {
            if (value - last < lineValue)
                continue;
            m_axisY->append(word, value);
            last = value;
        }
        return;
    }

    if (high == low) {
        // A flat series still gets a scale around its value.
        const double margin = std::max(1.0, std::abs(high) * 0.1);
        low -= margin;
        high += margin;
    }
    // Aims at about four intervals. Example: 45 to 55 gives 10 / 4 = 2.5, so the step is 5, with
    // ticks at 45, 50 and 55.
    double step = NiceStep((high - low) / 4);
    // Channels of whole numbers are labelled in whole numbers: "600", not "600.0".
    if (wholeNumbers)
        step = std::max(step, 1.0);
    // The tolerances keep a bound that sits on a tick from being pushed one step outward by
    // rounding.
    const double first = std::floor(low / step + 1e-9);
    const double last = std::ceil(high / step - 1e-9);
    const double tickLow = first * step;
    const double tickHigh = last * step;
    const double pad = (tickHigh - tickLow) * edge / (1 - 2 * edge);
    m_axisY->setRange(tickLow - pad, tickHigh + pad);
    m_axisY->setStartValue(tickLow - pad);
    // Example: a step of 0.05 needs ceil(1.30) = 2 decimals, and a step of 0.5 needs ceil(0.30) =
    // 1.
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    const QLocale locale;
    for (double k = first; k <= last; ++k) {
        // An exact 0 is written, so no label reads as a negative zero.
        const double tick = k == 0 ? 0 : k * step;
        m_axisY->append(locale.toString(tick, 'f', decimals), tick);
    }
}

void ChartControl::ColourGroups()
{
    QStringList groups;
    QHash<QString, QColor> colours;
    for (const Row &row : std::as_const(m_rows)) {
        // Only drawn rows count. The empty group name is a group like any other, and the colour of
        // a group's first drawn row wins.
        if (row.drawn && !groups.contains(row.group)) {
            groups << row.group;
            colours.insert(row.group, row.groupColour);
        }
    }
    // Groups are sorted by name, so a group's fallback colour depends on its place in that order,
    // not on row order.
    groups.sort();
    const auto groupColour = [&](qsizetype g) {
        // An invalid colour means none was given, and the palette colour at that position is used
        // instead, wrapping after eight.
        const QColor given = colours.value(groups.at(g));
        return given.isValid()
            ? given
            : kGroupColours[static_cast<std::size_t>(g) % std::size(kGroupColours)];
    };
    // Group series from the last Refresh are deleted before new ones are built.
    for (QScatterSeries *series : std::as_const(m_groups)) {
        m_chart->removeSeries(series);
        delete series;
    }
    m_groups.clear();
    // With no group or a single group, the line keeps its points and takes the group's colour if
    // one was given.
    if (groups.size() <= 1) {
        const bool given = groups.size() == 1 && colours.value(groups.constFirst()).isValid();
        m_series->setColor(given ? colours.value(groups.constFirst()) : m_lineColour);
        m_series->setPointsVisible(true);
        m_chart->legend()->hide();
        return;
    }

    // The line keeps the frames in order; the points tell the groups apart.
    m_series->setPointsVisible(false);
    m_series->setColor(kLinkingLineColour);
    for (qsizetype g = 0; g < groups.size(); ++g) {
        auto *series = new QScatterSeries;
        series->setName(groups.at(g));
        series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        series->setMarkerSize(kGroupPointSize);
        const QColor colour = groupColour(g);
        series->setColor(colour);
        series->setBorderColor(colour);
        for (int row = 1; row <= RowCount(); ++row) {
            const Row &entry = m_rows[row - 1];
            if (entry.drawn && entry.group == groups.at(g))
                series->append(row, entry.number);
        }
        m_chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(m_axisY);
        m_groups << series;
    }
    // The marker goes last, so it is drawn over the points.
    m_chart->removeSeries(m_marker);
    m_chart->addSeries(m_marker);
    m_marker->attachAxis(m_axisX);
    m_marker->attachAxis(m_axisY);

    QLegend *legend = m_chart->legend();
    QFont font = legend->font();
    font.setPointSizeF(7.5);
    legend->setFont(font);
    legend->show();
    // Only the group series keep legend entries.
    for (QAbstractSeries *series :
        { static_cast<QAbstractSeries *>(m_series), static_cast<QAbstractSeries *>(m_marker) }) {
        for (QLegendMarker *marker : legend->markers(series))
            marker->setVisible(false);
    }
}

void ChartControl::SetCurrentRow(int row)
{
    m_currentRow = row;
    PlaceMarker();
}

void ChartControl::PlaceMarker()
{
    // The ring is cleared when the row is out of range or its value is undrawn.
    if (m_currentRow >= 1 && m_currentRow <= RowCount() && m_rows[m_currentRow - 1].drawn)
        m_marker->replace({ QPointF(m_currentRow, m_rows[m_currentRow - 1].number) });
    else
        m_marker->clear();
}

QList<const QScatterSeries *> ChartControl::GroupSeries() const
{
    QList<const QScatterSeries *> series;
    for (const QScatterSeries *group : m_groups)
        series << group;
    return series;
}

QStringList ChartControl::ValueAxisLabels() const
{
    return m_axisY->categoriesLabels();
}

QRectF ChartControl::PlotArea() const
{
    // Maps the plot area from chart to scene, then to view, then to viewport, then to this widget.
    const QRectF area = m_chart->mapRectToScene(m_chart->plotArea());
    const QPolygon onView = m_view->mapFromScene(area);
    return QRectF(onView.boundingRect()).translated(m_view->viewport()->mapTo(this, QPoint()));
}

QPoint ChartControl::PointPosition(int row) const
{
    // An undrawn or out-of-range row gives a null point, which RowAt skips.
    if (row < 1 || row > RowCount() || !m_rows[row - 1].drawn)
        return {};
    const QPointF onChart = m_chart->mapToPosition(QPointF(row, m_rows[row - 1].number), m_series);
    return m_view->viewport()->mapTo(this, m_view->mapFromScene(m_chart->mapToScene(onChart)));
}

QPoint ChartControl::LabelPosition(int row) const
{
    if (row < 1 || row > RowCount() || (row != 1 && row % m_labelStep != 0))
        return {};
    // Only labelled rows have a position. It is the row's x at the value axis minimum, which is
    // the plot's bottom edge, lowered by half a text line plus 6 pixels.
    const QPointF onChart = m_chart->mapToPosition(QPointF(row, m_axisY->min()), m_series);
    const QPoint bottom
        = m_view->viewport()->mapTo(this, m_view->mapFromScene(m_chart->mapToScene(onChart)));
    const int lineHeight = QFontMetrics(m_axisX->labelsFont()).height();
    return bottom + QPoint(0, lineHeight / 2 + 6);
}

int ChartControl::RowAt(const QPoint &position) const
{
    int nearest = 0;
    double nearestDistance = kHitPixels;
    for (int row = 1; row <= RowCount(); ++row) {
        const QPoint point = PointPosition(row);
        if (point.isNull())
            continue;
        const double distance = std::hypot(point.x() - position.x(), point.y() - position.y());
        // The comparison uses "<=", so on equal distances the later row wins. Points are always
        // tried before labels.
        if (distance <= nearestDistance) {
            nearest = row;
            nearestDistance = distance;
        }
    }
    if (nearest != 0)
        return nearest;

    // Below the plot, a row's label stands for its point.
    const QFontMetrics metrics(m_axisX->labelsFont());
    for (int row = 1; row <= RowCount(); ++row) {
        const QPoint label = LabelPosition(row);
        if (label.isNull())
            continue;
        // A label is hit within half its width plus 3 pixels across and within one text line up or
        // down.
        const int halfWidth = metrics.horizontalAdvance(m_rows[row - 1].label) / 2 + 3;
        if (std::abs(position.x() - label.x()) <= halfWidth
            && std::abs(position.y() - label.y()) <= metrics.height())
            return row;
    }
    return 0;
}

bool ChartControl::eventFilter(QObject *watched, QEvent *event)
{
    // Events for any other watched object go to the base class.
    if (watched != m_view->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // Viewport positions are mapped into widget coordinates, the same ones PointPosition and
        // LabelPosition return.
        const int row = press->button() == Qt::LeftButton
            ? RowAt(m_view->viewport()->mapTo(this, press->position().toPoint()))
            : 0;
        if (row != 0)
            emit rowClicked(row);
    } else if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const int row = RowAt(m_view->viewport()->mapTo(this, help->pos()));
        // A row's tooltip is shown and the event consumed. Otherwise the event goes on, and the
        // view's own "graphical value" tooltip appears. Mouse presses are never consumed.
        if (row != 0 && !m_rows[row - 1].toolTip.isEmpty()) {
            QToolTip::showText(help->globalPos(), m_rows[row - 1].toolTip, m_view->viewport());
            return true;
        }
    }
    return false;
}

} // namespace presentation
