/*
 * Qt Test suite for ChartControl. Fill sets the row count, writes each value text and a numeric
 * label to rows counted from 1, then refreshes; AttachedAxis looks inside the control for its
 * QChartView and takes the first axis of an orientation. Cases check that the vertical axis spans
 * the values with room around flat series, that horizontal labels thin out as rows grow, that
 * value texts are parsed in the default locale, and that fewer rows drop the old ones. cleanup
 * restores the C locale after each test.
 */
#include "presentation/chart_control.h"

#include <QCategoryAxis>
#include <QChartView>
#include <QLineSeries>
#include <QTest>
#include <QValueAxis>

using presentation::ChartControl;

namespace {

// Fills "chart" with one row per value text, labelled 1, 2, 3 ..., and redraws it.
void Fill(ChartControl &chart, const QStringList &values)
{
    // Rows count from 1, so row r takes the text at list index r - 1.
    chart.SetRowCount(static_cast<int>(values.size()));
    for (int row = 1; row <= values.size(); ++row) {
        chart.SetData(row, values[row - 1]);
        chart.SetRowLabel(row, QString::number(row));
    }
    // The drawn series and axes are only read after Refresh.
    chart.Refresh();
}

// The axis of "orientation" that the control draws.
template <typename Axis> Axis *AttachedAxis(const ChartControl &chart, Qt::Orientation orientation)
{
    // findChild searches all descendants; with no view the helper returns nullptr so the test
    // fails on QVERIFY instead of crashing.
    const auto *view = chart.findChild<QChartView *>();
    if (!view)
        return nullptr;
    const QList<QAbstractAxis *> axes = view->chart()->axes(orientation);
    // qobject_cast gives nullptr when the first axis is of another type, which the tests also
    // treat as failure.
    return axes.isEmpty() ? nullptr : qobject_cast<Axis *>(axes.constFirst());
}

} // namespace

class ChartControlTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function, so a locale set by one case, even a failing one, does not
    // reach the next.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void valueAxisSpansTheValues_data();
    void valueAxisSpansTheValues();
    void labelsEveryFewRows_data();
    void labelsEveryFewRows();
    void readsValueTextsInTheUsersLocale_data();
    void readsValueTextsInTheUsersLocale();
    void fewerRowsDropTheRest();
};

void ChartControlTest::valueAxisSpansTheValues_data()
{
    QTest::addColumn<QStringList>("values");
    // Bounds are minimums: the axis may reach further either way.
    QTest::addColumn<double>("low"); // the axis must reach at least this far down
    QTest::addColumn<double>("high"); // and up

    QTest::newRow("rising") << QStringList { "1", "3", "2" } << 1.0 << 3.0;
    QTest::newRow("negative") << QStringList { "-25", "-6" } << -25.0 << -6.0;
    // A flat series gets room around its value, so its line is not drawn on the edge.
    QTest::newRow("flat at zero") << QStringList { "0", "0", "0" } << -0.5 << 0.5;
    // Flat at 12.7 the axis must reach 12.0 and 13.4, room of 0.7 on each side.
    QTest::newRow("flat at 12.7") << QStringList { "12.7", "12.7" } << 12.0 << 13.4;
    // A single flat value of -3839 must get room down to -3900 and up to -3700.
    QTest::newRow("flat at -3839") << QStringList { "-3839" } << -3900.0 << -3700.0;
    QTest::newRow("one row") << QStringList { "5" } << 4.5 << 5.5;
    // "x" and the empty text give no point; the axis must still reach 2 and 4 from the two
    // numbers.
    QTest::newRow("texts that are not numbers are left out")
        << QStringList { "x", "2", "", "4" } << 2.0 << 4.0;
}

void ChartControlTest::valueAxisSpansTheValues()
{
    QFETCH(QStringList, values);
    QFETCH(double, low);
    QFETCH(double, high);

    ChartControl chart;
    Fill(chart, values);
    const auto *axis = AttachedAxis<QValueAxis>(chart, Qt::Vertical);
    QVERIFY(axis);
    QVERIFY(axis->isVisible());
    QVERIFY2(axis->min() <= low && axis->max() >= high,
        qPrintable(QStringLiteral("axis %1 to %2").arg(axis->min()).arg(axis->max())));
    // Rules out an axis of zero height, which a flat series would give without room around it.
    QVERIFY(axis->min() < axis->max());
}

void ChartControlTest::labelsEveryFewRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("labels");

    // The first row is always labelled; up to 12 rows every row is labelled, from 13 every second,
    // at 30 every fifth and at 100 every tenth.
    QTest::newRow("one") << 1 << QStringList { "1" };
    QTest::newRow("twelve, every row")
        << 12 << QStringList { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };
    QTest::newRow("thirteen, every second")
        << 13 << QStringList { "1", "2", "4", "6", "8", "10", "12" };
    QTest::newRow("thirty, every fifth")
        << 30 << QStringList { "1", "5", "10", "15", "20", "25", "30" };
    QTest::newRow("a hundred, every tenth")
        << 100 << QStringList { "1", "10", "20", "30", "40", "50", "60", "70", "80", "90", "100" };
}

void ChartControlTest::labelsEveryFewRows()
{
    QFETCH(int, rows);
    QFETCH(QStringList, labels);

    ChartControl chart;
    QStringList values;
    // row % 7 keeps every text a number, 0 included, so each row yields a point; the values do not
    // matter for the labels.
    for (int row = 1; row <= rows; ++row)
        values << QString::number(row % 7);
    Fill(chart, values);
    auto *axis = AttachedAxis<QCategoryAxis>(chart, Qt::Horizontal);
    QVERIFY(axis);
    QCOMPARE(axis->categoriesLabels(), labels);
    // One point per row shows that thinning the labels leaves the series whole.
    QCOMPARE(chart.Series()->count(), rows);
}

void ChartControlTest::readsValueTextsInTheUsersLocale_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("drawn");
    QTest::addColumn<double>("value");

    const QLocale german(QLocale::German, QLocale::Germany);
    // The C locale reads a point as the decimal separator; German reads the comma.
    QTest::newRow("C, point") << QLocale::c() << "1.599" << true << 1.599;
    QTest::newRow("German, comma") << german << "1,599" << true << 1.599;
    // In the C locale "1,5" does not parse, so no point is drawn.
    QTest::newRow("C, comma is no number") << QLocale::c() << "1,5" << false << 0.0;
    QTest::newRow("German, negative") << german << "-6,5" << true << -6.5;
}

void ChartControlTest::readsValueTextsInTheUsersLocale()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(bool, drawn);
    QFETCH(double, value);

    QLocale::setDefault(locale);
    ChartControl chart;
    Fill(chart, { text });
    // A point exists only when the text was parsed; its y is then the parsed value.
    QCOMPARE(chart.Series()->count(), drawn ? 1 : 0);
    if (drawn)
        QCOMPARE(chart.Series()->at(0).y(), value);
}

void ChartControlTest::fewerRowsDropTheRest()
{
    ChartControl chart;
    Fill(chart, { "1", "2", "3", "4" });
    // The second Fill sets 2 rows: rows 3 and 4 of the first fill must go from the series and from
    // the labels.
    Fill(chart, { "7", "8" });
    QCOMPARE(chart.RowCount(), 2);
    QCOMPARE(chart.Series()->count(), 2);
    // x is the row number and y the value, so row 2 with "8" gives (2, 8).
    QCOMPARE(chart.Series()->at(1), QPointF(2, 8));
    QCOMPARE(AttachedAxis<QCategoryAxis>(chart, Qt::Horizontal)->categoriesLabels(),
        QStringList({ "1", "2" }));
}

QTEST_MAIN(ChartControlTest)
#include "chart_control_test.moc"
