#include "presentation/chart_control.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QLocale>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace presentation {
namespace {

// A label every "step" rows keeps 1 to 100 frames readable: 1, 2, 5, 10, 20 ...
int LabelStep(int rows)
{
    for (int step : { 1, 2, 5, 10, 20, 50 }) {
        if (rows / step <= 12)
            return step;
    }
    return 100;
}

} // namespace

ChartControl::ChartControl(QWidget *parent)
    : QWidget(parent)
    , m_chart(new QChart)
    , m_series(new QLineSeries)
{
    m_series->setPointsVisible(true);
    m_chart->addSeries(m_series);
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);
    // Axis labels in the user's decimal separator, like the value boxes.
    m_chart->setLocalizeNumbers(true);

    auto *axisX = new QCategoryAxis;
    axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axisX->setRange(0, 1);
    auto *axisY = new QValueAxis;
    axisY->setRange(0, 1);
    m_chart->addAxis(axisX, Qt::AlignBottom);
    m_chart->addAxis(axisY, Qt::AlignLeft);
    m_series->attachAxis(axisX);
    m_series->attachAxis(axisY);
    // Nothing to scale before the first channel is charted.
    axisX->hide();
    axisY->hide();

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setToolTip(QStringLiteral("graphical value"));
}

void ChartControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_view->setGeometry(rect());
}

void ChartControl::SetRowCount(int rows)
{
    m_rows.resize(std::max(rows, 0));
}

void ChartControl::SetData(int row, const QString &valueText)
{
    m_rows[row - 1].value = valueText;
}

void ChartControl::SetRowLabel(int row, const QString &label)
{
    m_rows[row - 1].label = label;
}

void ChartControl::Refresh()
{
    const QLocale locale;
    m_chart->setLocale(locale);
    QList<QPointF> points;
    points.reserve(m_rows.size());
    double low = 0;
    double high = 0;
    for (int row = 1; row <= RowCount(); ++row) {
        bool ok = false;
        const double value = locale.toDouble(m_rows[row - 1].value, &ok);
        if (!ok || !std::isfinite(value))
            continue;
        if (points.isEmpty())
            low = high = value;
        low = std::min(low, value);
        high = std::max(high, value);
        points.append(QPointF(row, value));
    }
    m_series->replace(points);

    auto *axisX = static_cast<QCategoryAxis *>(m_chart->axes(Qt::Horizontal).constFirst());
    for (const QString &label : axisX->categoriesLabels())
        axisX->remove(label);
    const int step = LabelStep(RowCount());
    for (int row = 1; row <= RowCount(); ++row) {
        if (row == 1 || row % step == 0)
            axisX->append(m_rows[row - 1].label, row);
    }
    axisX->setRange(0.5, RowCount() + 0.5);
    axisX->show();

    auto *axisY = static_cast<QValueAxis *>(m_chart->axes(Qt::Vertical).constFirst());
    if (high == low) {
        // A flat series still gets a scale around its value.
        const double margin = std::max(1.0, std::abs(high) * 0.1);
        low -= margin;
        high += margin;
    }
    axisY->setRange(low, high);
    axisY->applyNiceNumbers();
    axisY->show();
}

} // namespace presentation
