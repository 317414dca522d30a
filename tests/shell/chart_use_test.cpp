// The chart as a listener uses it: the frame on show is marked, points and labels are clicked
// and hovered, word channels read as words, satellites are told apart, nothing is drawn cut off.

#include "shell/main_window.h"

#include "presentation/channel_panel.h"
#include "presentation/chart_control.h"
#include "presentation/history_chart.h"
#include "presentation/look.h"
#include "presentation/navigator.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"
#include "tests/decoding/test_lines.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QRadioButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <cmath>
#include <memory>

using shell::Form1;

namespace {

using Fields = std::vector<std::pair<int, std::string_view>>;

// One record per entry: the fields written into an otherwise all-zero record of XW-2A.
QString Records(const std::vector<Fields> &records)
{
    QStringList lines;
    // The fields are taken by value so the insert below never alters the caller's list.
    for (Fields fields : records) {
        // Field 76 goes in first as "1"; rows that give their own field 76 add a second entry
        // after it, and the tests below expect that later value to decide the satellite.
        fields.insert(fields.begin(), { 76, "1" });
        lines << QString::fromStdString(TelemetryLine(fields));
    }
    // Records are joined with CR LF, the line break the pasted text uses.
    return lines.join(QStringLiteral("\r\n"));
}

// "count" records whose primary voltage (channel 2) reads 12.0, 12.1, ... from XW-2A.
QString VoltageRecords(int count)
{
    std::vector<std::string> digits;
    // The reading repeats every ten records: n % 10 gives 120 to 129, padded to three digits, so
    // record 12 (n = 11) reads 121, shown as 12.1.
    for (int n = 0; n < count; ++n)
        digits.push_back(
            QStringLiteral("%1").arg(120 + n % 10, 3, 10, QLatin1Char('0')).toStdString());
    std::vector<Fields> records;
    for (const std::string &text : digits)
        records.push_back({ { 21, text } });
    return Records(records);
}

} // namespace

class ChartUseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The C locale fixes decimal points and number formats in every expected string;
        // valueAxisLabels changes it only for one row and sets it back.
        QLocale::setDefault(QLocale::c());
        presentation::InstallFontSubstitutes();
    }
    void init();
    // Each test gets a new window from init and loses it here, so no scroll position, paste or
    // chart choice leaks into the next test.
    void cleanup() { m_window.reset(); }

    void markerFollowsTheFrameOnShow();
    void clickingAPointOrLabelShowsThatFrame_data();
    void clickingAPointOrLabelShowsThatFrame();
    void hoveringAPointTellsFrameSatelliteAndValue_data();
    void hoveringAPointTellsFrameSatelliteAndValue();
    void valueAxisLabels_data();
    void valueAxisLabels();
    void satellitesAreToldApart();
    void aSatelliteKeepsItsColourAcrossDataSets();
    void bordersAndPointsAreDrawnWhole();
    void ringAtEitherEndIsDrawnWhole_data();
    void ringAtEitherEndIsDrawnWhole();
    void tooltipsAreReadable_data();
    void tooltipsAreReadable();

private:
    void Paste(const QString &text);
    presentation::ChartControl *Chart() const { return m_window->Frame3()->MSChart1(); }
    QScrollBar *ScrollBar() const { return m_window->Navigator()->HScroll1(); }
    // The chart laid out for what it was last given.
    void Settle() { QCoreApplication::processEvents(); }
    QStringList ValueAxisLabels() const { return Chart()->ValueAxisLabels(); }

    // The temporary directory is removed with the test object; its path, with a trailing slash, is
    // handed to the window at start.
    QTemporaryDir m_shots;
    std::unique_ptr<Form1> m_window;
};

void ChartUseTest::init()
{
    m_window = std::make_unique<Form1>(shell::StartSettings { m_shots.path() + u'/' });
    m_window->show();
    // Positions and grabs are only meaningful once the window is shown and laid out, so every test
    // waits for exposure first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void ChartUseTest::Paste(const QString &text)
{
    // Setting the paste box's text is how a paste reaches the decoder here; events are then
    // processed so the chart is laid out before any check.
    m_window->Text3()->setPlainText(text);
    Settle();
}

void ChartUseTest::markerFollowsTheFrameOnShow()
{
    Paste(VoltageRecords(12));
    // Yields the marker's single point, or (-1, -1) when it holds none or several, so a missing or
    // doubled marker fails the compare instead of reading an empty list.
    const auto marked = [this] {
        const QList<QPointF> points = Chart()->CurrentMarker()->points();
        return points.size() == 1 ? points.constFirst() : QPointF(-1, -1);
    };
    QCOMPARE(marked(), QPointF(1, 12.0));
    ScrollBar()->setFocus();
    // The scroll bar needs focus before the key click; Right steps it by one frame.
    QTest::keyClick(ScrollBar(), Qt::Key_Right);
    QCOMPARE(marked(), QPointF(2, 12.1));
    ScrollBar()->setValue(12);
    // Frame 12 reads 12.1 because the readings repeat every ten frames.
    QCOMPARE(marked(), QPointF(12, 12.1));
    // A shorter paste moves the position, and the marker, down to its last frame.
    Paste(VoltageRecords(5));
    // Five records leave frame 5 on show, whose reading is 124, shown as 12.4.
    QCOMPARE(marked(), QPointF(5, 12.4));
}

void ChartUseTest::clickingAPointOrLabelShowsThatFrame_data()
{
    QTest::addColumn<bool>("onLabel");
    QTest::addColumn<int>("frame");

    QTest::newRow("point 7") << false << 7;
    QTest::newRow("last point") << false << 40;
    QTest::newRow("label 1") << true << 1;
    QTest::newRow("label 25") << true << 25;
}

void ChartUseTest::clickingAPointOrLabelShowsThatFrame()
{
    QFETCH(bool, onLabel);
    QFETCH(int, frame);

    Paste(VoltageRecords(40));
    // A null point means the chart found no such label or point, which the next line rejects.
    const QPoint at = onLabel ? Chart()->LabelPosition(frame) : Chart()->PointPosition(frame);
    QVERIFY(!at.isNull());
    // The click goes to the child widget under the point, with the position mapped from chart
    // coordinates into that child.
    QTest::mouseClick(
        Chart()->childAt(at), Qt::LeftButton, {}, Chart()->childAt(at)->mapFrom(Chart(), at));
    QCOMPARE(ScrollBar()->value(), frame);
    QCOMPARE(m_window->Navigator()->Text4()->text(), QStringLiteral("#%1 / 40").arg(frame));
    // The expected panel text follows VoltageRecords: for frame 25, (120 + 24 % 10) / 10 gives
    // 12.4 in C formatting.
    QCOMPARE(m_window->Frame1()->Text2(2)->text(),
        QLocale::c().toString((120 + (frame - 1) % 10) / 10.0));
    QCOMPARE(Chart()->CurrentMarker()->points().constFirst().x(), frame);
}

void ChartUseTest::hoveringAPointTellsFrameSatelliteAndValue_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("tip");

    QTest::newRow("number with unit") << 2 << "Frame 2, XW-2A (BJ1SB): 12.1 V";
    QTest::newRow("check in words") << 14 << "Frame 2, XW-2A (BJ1SB): FAIL";
    QTest::newRow("mode in words") << 1 << "Frame 2, XW-2A (BJ1SB): Mode 4 CW Beacon and Telemetry";
}

void ChartUseTest::hoveringAPointTellsFrameSatelliteAndValue()
{
    QFETCH(int, channel);
    QFETCH(QString, tip);

    // Two records; only the second sets fields 18 and 53 as well, so frame 2 has values for the
    // mode and check channels of the rows above.
    Paste(Records({ { { 21, "120" } }, { { 18, "100" }, { 21, "121" }, { 53, "1" } } }));
    m_window->Frame1()->Option1(channel)->click();
    Settle();
    const QPoint at = Chart()->PointPosition(2);
    QWidget *viewport = Chart()->childAt(at);
    const QPoint local = viewport->mapFrom(Chart(), at);
    // A tooltip event is sent straight to the viewport, so the test does not wait for the hover
    // delay.
    QHelpEvent hover(QEvent::ToolTip, local, viewport->mapToGlobal(local));
    QApplication::sendEvent(viewport, &hover);
    QCOMPARE(QToolTip::text(), tip);
    // The tooltip is hidden before the next row, which would otherwise read a tip left from this
    // one.
    QToolTip::hideText();
}

void ChartUseTest::valueAxisLabels_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("labels");

    const QString checks = Records({ { { 53, "0" } }, { { 53, "1" } } });
    QTest::newRow("OK/FAIL") << "C" << checks << 14 << QStringList { "OK", "FAIL" };
    // With only OK values present, the axis still lists both words.
    QTest::newRow("OK/FAIL, all OK")
        << "C" << Records({ { { 53, "0" } } }) << 14 << QStringList { "OK", "FAIL" };
    // Character 69 holds a switch in bits 1 to 3: 0 is ON, 1 to 7 all read OFF.
    QTest::newRow("ON/OFF") << "C" << Records({ { { 69, "0" } }, { { 69, "6" } }, { { 69, "E" } } })
                            << 23 << QStringList { "ON", "OFF" };
    // One record is enough for both rate words to appear on the axis.
    QTest::newRow("rate") << "C" << Records({ { { 77, "8" } } }) << 39
                          << QStringList { "19k2", "9k6" };
    QTest::newRow("modes") << "C"
                           << Records({ { { 18, "TTR" } }, { { 18, "RTT" } }, { { 18, "RRR" } } })
                           << 1 << QStringList { "Mode 1", "Mode 4", "Mode 7" };
    // Values 590 and 602 give ticks every 5 from 590 to 605, the last one above the highest value.
    QTest::newRow("whole numbers") << "C" << Records({ { { 24, "590" } }, { { 24, "602" } } }) << 3
                                   << QStringList { "590", "595", "600", "605" };
    // One value leaves no spread, and the axis is widened around 600 to 500 to 700 in steps of 50.
    QTest::newRow("whole and flat") << "C" << Records({ { { 24, "600" } } }) << 3
                                    << QStringList { "500", "550", "600", "650", "700" };
    // Values 12.0 and 12.5 give ticks every 0.2, up to 12.6.
    QTest::newRow("fractions") << "C" << Records({ { { 21, "120" } }, { { 21, "125" } } }) << 2
                               << QStringList { "12.0", "12.2", "12.4", "12.6" };
    QTest::newRow("fractions, German")
        << "de_DE" << Records({ { { 21, "120" } }, { { 21, "125" } } }) << 2
        << QStringList { "12,0", "12,2", "12,4", "12,6" };
}

void ChartUseTest::valueAxisLabels()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(int, channel);
    QFETCH(QStringList, labels);

    // The locale is set before the paste and the click so the chart formats its labels with it,
    // and set back before the compare so a failing row cannot leave it in place for later tests.
    QLocale::setDefault(QLocale(locale));
    Paste(text);
    m_window->Frame1()->Option1(channel)->click();
    QLocale::setDefault(QLocale::c());
    QCOMPARE(ValueAxisLabels(), labels);
}

void ChartUseTest::satellitesAreToldApart()
{
    Paste(VoltageRecords(4));
    // With one satellite there are no per-satellite groups, and the main series draws its points
    // itself.
    QVERIFY(Chart()->GroupSeries().isEmpty());
    QVERIFY(Chart()->Series()->pointsVisible());
    const QColor singleColour = Chart()->Series()->color();

    // Frames 1, 2 and 4 from XW-2A, frame 3 from XW-2C.
    Paste(Records({ { { 21, "120" } }, { { 21, "121" } }, { { 76, "3" }, { 21, "122" } },
        { { 21, "123" } } }));
    const QList<const QScatterSeries *> groups = Chart()->GroupSeries();
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0)->name(), QStringLiteral("XW-2A (BJ1SB)"));
    // Each group keeps the frame numbers as x, so frame 3 is missing from the first group and
    // forms the second alone.
    QCOMPARE(groups.at(0)->points(),
        QList<QPointF>({ QPointF(1, 12.0), QPointF(2, 12.1), QPointF(4, 12.3) }));
    QCOMPARE(groups.at(1)->name(), QStringLiteral("XW-2C (BJ1SD)"));
    QCOMPARE(groups.at(1)->points(), QList<QPointF>({ QPointF(3, 12.2) }));
    QVERIFY(groups.at(0)->color() != groups.at(1)->color());

    // Back to one satellite: as before, no legend.
    Paste(VoltageRecords(3));
    QVERIFY(Chart()->GroupSeries().isEmpty());
    QVERIFY(Chart()->Series()->pointsVisible());
    QCOMPARE(Chart()->Series()->color(), singleColour);
}

void ChartUseTest::aSatelliteKeepsItsColourAcrossDataSets()
{
    // XW-2C with XW-2A, then with XW-2E and XW-2F (where it sorts differently), then alone.
    const auto colourOf = [this](const QString &name) {
        for (const QScatterSeries *group : Chart()->GroupSeries()) {
            if (group->name() == name)
                return group->color();
        }
        return QColor();
    };
    const QString xw2c = QStringLiteral("XW-2C (BJ1SD)");
    Paste(Records({ { { 21, "120" } }, { { 76, "3" }, { 21, "122" } } }));
    const QColor first = colourOf(xw2c);
    // The colour follows the satellite number, not the group's position, so satellite 3 gets
    // colour 3 in each data set.
    QCOMPARE(first, presentation::SatelliteColor(3));
    QCOMPARE(colourOf(QStringLiteral("XW-2A (BJ1SB)")), presentation::SatelliteColor(1));

    Paste(Records({ { { 76, "6" }, { 21, "120" } }, { { 76, "5" }, { 21, "121" } },
        { { 76, "3" }, { 21, "122" } } }));
    QCOMPARE(Chart()->GroupSeries().size(), 3);
    QCOMPARE(colourOf(xw2c), first);

    // Two frames from satellite 3 only: no groups, and the main series takes that satellite's
    // colour.
    Paste(Records({ { { 76, "3" }, { 21, "120" } }, { { 76, "3" }, { 21, "121" } } }));
    QVERIFY(Chart()->GroupSeries().isEmpty());
    QCOMPARE(Chart()->Series()->color(), first);

    // Every satellite has its own colour, none of them the current-frame ring's.
    QSet<QRgb> seen;
    for (int satellite = 1; satellite <= 6; ++satellite)
        seen.insert(presentation::SatelliteColor(satellite).rgb());
    QCOMPARE(seen.size(), 6);
    QVERIFY(!seen.contains(Chart()->CurrentMarker()->pen().color().rgb()));
}

void ChartUseTest::bordersAndPointsAreDrawnWhole()
{
    Paste(Records({ { { 21, "090" } }, { { 21, "137" } }, { { 21, "112" } } }));
    Settle();

    // The frames' top borders run on under the satellite name and the chart: the row the border
    // is drawn in, found where no control covers it, looks the same with the controls hidden.
    for (QWidget *frame : { static_cast<QWidget *>(m_window->Frame1()),
             static_cast<QWidget *>(m_window->Frame3()) }) {
        const QImage shown = frame->grab().toImage();
        const QList<QWidget *> children
            = frame->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        QList<QWidget *> visible;
        for (QWidget *child : children) {
            if (child->isVisible())
                visible << child;
        }
        for (QWidget *child : visible)
            child->hide();
        const QImage bare = frame->grab().toImage();
        for (QWidget *child : visible)
            child->show();

        // The border row is found 12 pixels in from the right edge, scanning down from the top
        // until a pixel differs from the one in row 0, within the first 40 rows.
        const int x = bare.width() - 12;
        int border = 0;
        while (border < 40 && bare.pixel(x, border) == bare.pixel(x, 0))
            ++border;
        QVERIFY2(border < 40, qPrintable(frame->objectName()));
        // The border row must match with and without the controls in every column but four at each
        // edge.
        for (int column = 4; column < bare.width() - 4; ++column) {
            QVERIFY2(shown.pixel(column, border) == bare.pixel(column, border),
                qPrintable(QStringLiteral("%1, column %2").arg(frame->objectName()).arg(column)));
        }
    }

    // The highest and the lowest point lie inside the plot with room for the marker around them.
    const QRectF plot = Chart()->PlotArea();
    for (int row = 1; row <= 3; ++row) {
        const QPoint point = Chart()->PointPosition(row);
        QVERIFY2(plot.adjusted(6, 6, -6, -6).contains(point),
            qPrintable(QStringLiteral("row %1").arg(row)));
    }
}

void ChartUseTest::ringAtEitherEndIsDrawnWhole_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("3 frames") << 3;
    QTest::newRow("40 frames") << 40;
    QTest::newRow("100 frames") << 100;
}

void ChartUseTest::ringAtEitherEndIsDrawnWhole()
{
    QFETCH(int, frames);
    Paste(VoltageRecords(frames));
    Settle();
    const QRectF plot = Chart()->PlotArea();
    // Half the marker's size, so the plot shrunk by this radius must still hold the ringed point.
    const qreal radius = Chart()->CurrentMarker()->markerSize() / 2;
    for (int row : { 1, frames }) {
        // The scroll bar moves the ring onto the checked point, the first or the last frame.
        ScrollBar()->setValue(row);
        const QPoint point = Chart()->PointPosition(row);
        QVERIFY2(plot.adjusted(radius, radius, -radius, -radius).contains(point),
            qPrintable(QStringLiteral("row %1 at %2 in %3 to %4")
                           .arg(row)
                           .arg(point.x())
                           .arg(plot.left())
                           .arg(plot.right())));
    }
}

namespace {

// WCAG's relative luminance and contrast ratio.
double Luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        // Each channel is linearised: small values are scaled linearly, larger ones raised to the
        // power 2.4; 255 gives 1.0.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
        + 0.0722 * channel(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b)
{
    const double la = Luminance(a), lb = Luminance(b);
    // The ratio always runs lighter over darker, so white against black gives (1 + 0.05) / (0 +
    // 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void ChartUseTest::tooltipsAreReadable_data()
{
    QTest::addColumn<bool>("onPoint");
    QTest::newRow("a point's tooltip") << true;
    QTest::newRow("the chart's own tooltip") << false;
}

// The tooltip is drawn with a background its text stands out from, as in the rest of the window.
void ChartUseTest::tooltipsAreReadable()
{
    QFETCH(bool, onPoint);
    Paste(VoltageRecords(5));
    Settle();
    const QRectF plot = Chart()->PlotArea();
    const QPoint at = onPoint ? Chart()->PointPosition(3)
                              : QPoint(int(plot.center().x()) + 7, int(plot.top()) + 3);
    QWidget *viewport = Chart()->childAt(at);
    QVERIFY(viewport);
    const QPoint local = viewport->mapFrom(Chart(), at);
    QHelpEvent hover(QEvent::ToolTip, local, viewport->mapToGlobal(local));
    QApplication::sendEvent(viewport, &hover);
    // Only a point's tooltip starts with its frame, here frame 3.
    QCOMPARE(QToolTip::text().startsWith(QStringLiteral("Frame 3")), onPoint);
    QWidget *tip = nullptr;
    // The visible top-level widget of Qt's tooltip class is the tip on show.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible())
            tip = widget;
    }
    QVERIFY(tip);
    const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Each colour's pixel count is kept; the most frequent colour is taken as the background.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    // The search starts at 1, the ratio of a colour with itself, so a tip of one colour fails the
    // check.
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, Contrast(background, it.key()));
    // The tip is hidden before the checks, which return on failure and would otherwise leave it on
    // screen.
    QToolTip::hideText();
    QVERIFY2(best >= 4.5,
        qPrintable(QStringLiteral("background %1, best contrast %2")
                       .arg(QColor(background).name())
                       .arg(best)));
    // Beyond the contrast, the background must have a luminance above 0.2, which rules out dark
    // tips.
    QVERIFY2(Luminance(background) > 0.2, qPrintable(QColor(background).name()));
}

QTEST_MAIN(ChartUseTest)
#include "chart_use_test.moc"
