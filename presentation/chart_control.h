#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

class QCategoryAxis;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;

namespace presentation {

// A small chart control: one data series of rows, each with a value given as text and a label.
// Values are read back as numbers in the user's locale; rows whose text is not a number are
// left out of the drawing. Rows are numbered from 1.
//
// Beyond the series it can mark one row as the current one, colour the points of rows by a
// group (named in a legend when there is more than one), label the value axis with words, tell
// about a point on hover and report clicks on points and row labels.
class ChartControl : public QWidget
{
    Q_OBJECT

public:
    explicit ChartControl(QWidget *parent = nullptr);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // Rows beyond the new count are gone; new rows start empty.
    void SetRowCount(int rows);
    void SetData(int row, const QString &valueText);
    void SetRowLabel(int row, const QString &label);
    // What hovering the row's point tells; empty: the chart's own tooltip.
    void SetRowToolTip(int row, const QString &text);
    // Rows of one group share a colour: "colour" when valid (the group keeps it whatever other
    // groups are shown), else one of the control's own. With a single group the series takes
    // that colour and no legend is shown.
    void SetRowGroup(int row, const QString &group, const QColor &colour = QColor());
    QString Data(int row) const { return m_rows.at(row - 1).value; }
    QString RowLabel(int row) const { return m_rows.at(row - 1).label; }

    // Words for the value axis at the given values instead of numbers; empty: numbers.
    void SetValueWords(const QList<QPair<double, QString>> &words);

    // Redraws the series from the rows; call after filling them.
    void Refresh();

    // The row whose point carries the current-row marker; 0 or a row without a point: none.
    void SetCurrentRow(int row);
    int CurrentRow() const { return m_currentRow; }

    // Where the point of "row" is drawn and where the centre of its axis label is, in this
    // widget's coordinates; a null point when there is none.
    QPoint PointPosition(int row) const;
    QPoint LabelPosition(int row) const;

    const QLineSeries *Series() const { return m_series; }
    const QScatterSeries *CurrentMarker() const { return m_marker; }
    // The per-group point series, in the order of their group names; empty for one group.
    QList<const QScatterSeries *> GroupSeries() const;
    // The value axis's labels, lowest first.
    QStringList ValueAxisLabels() const;
    // The area the points are drawn in, in this widget's coordinates.
    QRectF PlotArea() const;

signals:
    // The user clicked the point of "row" or its label on the row axis.
    void rowClicked(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row
    {
        QString value;
        QString label;
        QString toolTip;
        QString group;
        QColor groupColour;
        double number = 0;
        bool drawn = false; // the value reads as a finite number
    };
    // The row whose point or axis label lies at "position" (widget coordinates); 0 for none.
    int RowAt(const QPoint &position) const;
    void PlaceMarker();
    void ScaleValueAxis(double low, double high, bool wholeNumbers);
    void ColourGroups();

    QVector<Row> m_rows;
    QList<QPair<double, QString>> m_words;
    int m_currentRow = 0;
    int m_labelStep = 1;
    QColor m_lineColour; // the theme's, for a chart of one group
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_series = nullptr;
    QScatterSeries *m_marker = nullptr;
    QList<QScatterSeries *> m_groups;
    QCategoryAxis *m_axisX = nullptr;
    QCategoryAxis *m_axisY = nullptr;
};

} // namespace presentation
