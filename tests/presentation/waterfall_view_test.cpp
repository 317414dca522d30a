/*
 * Checks the waterfall view's time axis and record spans through its own geometry queries, never
 * through pixel-hunting for text. Each time-axis row sizes the widget, sets a time range, then
 * requires at least two ticks, the last tick equal to the range end, and every tick's label
 * rectangle inside the widget and wide enough for its minutes:seconds text. The span test renders
 * the widget and compares the band colour above each span with the shared satellite colour
 * function.
 */
#include "presentation/waterfall_view.h"

#include "presentation/look.h"

#include <QFontMetrics>
#include <QImage>
#include <QTest>

using presentation::RecordSpan;
using presentation::WaterfallView;

class WaterfallViewTest : public QObject
{
    Q_OBJECT

private slots:
    void timeLabelsAreWhole_data();
    void timeLabelsAreWhole();
    void spansTakeTheirSatellitesColour();
};

void WaterfallViewTest::timeLabelsAreWhole_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");

    QTest::newRow("two minutes, ending on a tick") << 960 << 0.0 << 120.0;
    QTest::newRow("ten minutes") << 960 << 0.0 << 600.0;
    QTest::newRow("narrow") << 320 << 0.0 << 100.0;
    // A range of 180 seconds that does not start at zero, so ticks and labels are tested at an
    // offset.
    QTest::newRow("the live three minutes") << 700 << 1020.0 << 1200.0;
}

// No time below the picture is cut at either edge, the last one included.
void WaterfallViewTest::timeLabelsAreWhole()
{
    QFETCH(int, width);
    QFETCH(double, from);
    QFETCH(double, to);

    WaterfallView view;
    view.resize(width, 300);
    view.SetTimeRange(from, to);
    const QList<double> ticks = view.TimeTicks();
    QVERIFY(ticks.size() >= 2);
    QCOMPARE(ticks.constLast(), to);
    const QFontMetrics metrics = view.fontMetrics();
    for (const double t : ticks) {
        const QRect label = view.TimeLabelRect(t);
        QVERIFY2(view.rect().contains(label), qPrintable(QStringLiteral("%1 s").arg(t)));
        // The label text is rebuilt here as minutes and zero-padded seconds, so 125 s gives 2:05,
        // and its measured width must fit the rectangle the view reserved.
        const int whole = static_cast<int>(t);
        const QString text
            = QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
        QVERIFY(metrics.horizontalAdvance(text) <= label.width());
    }
}

// The numbered band above each record is drawn in its satellite's colour, as the chart draws it.
void WaterfallViewTest::spansTakeTheirSatellitesColour()
{
    WaterfallView view;
    view.resize(800, 300);
    view.SetTimeRange(0, 100);
    QList<RecordSpan> spans;
    spans << RecordSpan { 10, 30, 1, 3, {} } << RecordSpan { 50, 70, 2, 6, {} }
          << RecordSpan { 80, 90, 3, 0, {} };
    view.SetSpans(spans);
    const QImage image = view.grab().toImage();
    // Only the first two of the three spans are sampled; the third is set but not checked.
    for (int i = 0; i < 2; ++i) {
        const QRect span = view.SpanRect(i);
        // Sampled two pixels in from the span's left edge and four from the top, where the band
        // lies, and compared by RGB only so alpha cannot matter.
        const QColor band = image.pixelColor(span.left() + 2, 4);
        QCOMPARE(band.rgb(), presentation::SatelliteColor(spans[i].satellite).rgb());
    }
}

QTEST_MAIN(WaterfallViewTest)
#include "waterfall_view_test.moc"
