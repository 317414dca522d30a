#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

class QChart;
class QChartView;
class QLineSeries;

namespace presentation {

// A small chart control: one data series of rows, each with a value given as text and a label.
// Values are read back as numbers in the user's locale; rows whose text is not a number are
// left out of the drawing. Rows are numbered from 1.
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
    QString Data(int row) const { return m_rows.at(row - 1).value; }
    QString RowLabel(int row) const { return m_rows.at(row - 1).label; }

    // Redraws the series from the rows; call after filling them.
    void Refresh();

    const QLineSeries *Series() const { return m_series; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Row
    {
        QString value;
        QString label;
    };
    QVector<Row> m_rows;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_series = nullptr;
};

} // namespace presentation
