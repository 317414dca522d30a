/*
 * Qt Test suite for ChannelPanel over a decoding::FrameStore. Each case decodes telemetry lines
 * built by TelemetryLine into the store, builds a panel over it, shows a frame numbered from 1 and
 * reads back the Text2 boxes, Label1 and the Option1 buttons. The panel keeps state between
 * ShowFrame calls, so the order of calls in a case matters. Cases cover the word written for a
 * record field per channel, keeping the last known mode and satellite texts, an empty store,
 * locale separators, highlighting and click reporting.
 */
#include "presentation/channel_panel.h"

#include "decoding/frame_decoder.h"
#include "presentation/locale_text.h"
#include "tests/decoding/test_lines.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using presentation::ChannelPanel;

namespace {

// Decodes one line per entry into "store"; each entry lists the fields to write.
void Decode(decoding::FrameStore &store,
    const std::vector<std::vector<std::pair<int, std::string_view>>> &frames)
{
    // Lines are joined with CRLF, with nothing before the first one.
    std::string text;
    for (const auto &fields : frames)
        text.append(text.empty() ? "" : "\r\n").append(TelemetryLine(fields));
    decoding::DecodeText(store, text);
}

} // namespace

class ChannelPanelTest : public QObject
{
    Q_OBJECT

private slots:
    void showsWords_data();
    void showsWords();
    void unknownModeAndSatelliteKeepPreviousTexts();
    void allZeroRecordReadsAsDefaults();
    void writesNumbersWithLocaleSeparator();
    void highlightsOneBoxAndUnselectsOthers();
};

void ChannelPanelTest::showsWords_data()
{
    // One row per case: the record position to write, the field text written there, the channel
    // whose box is read and the text expected in it.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("expected");

    // The seven mode fields at position 18 and the exact text channel 1 must show for each,
    // compared character for character.
    const char *const modes[][2] = { { "TTR", "Mode 1 CW Beacon transmit per 6 minutes" },
        { "TRT", "Mode 2 CW Beacon continously" },
        { "TRR", "Mode 3 CW Beacon and Linear Transponder" },
        { "RTT", "Mode 4 CW Beacon and Telemetry" },
        { "RTR", "Mode 5 CW Beacon and Telemetry and Linear Transponder" },
        { "RRT", "Mode 6 Inter-Satellite Link" }, { "RRR", "Mode 7 Testmode" } };
    for (const auto &mode : modes)
        QTest::newRow(qPrintable(QStringLiteral("mode %1").arg(QLatin1String(mode[0]))))
            << 18 << mode[0] << 1 << mode[1];
    QTest::newRow("crc ok") << 53 << "E" << 14 << "OK";
    QTest::newRow("crc fail") << 53 << "1" << 14 << "FAIL";
    QTest::newRow("flash flag fail") << 68 << "3" << 22 << "FAIL";
    QTest::newRow("flash config ok") << 75 << "1" << 35 << "OK";
    QTest::newRow("flash config fail") << 75 << "2" << 35 << "FAIL";
    QTest::newRow("i2c watchdog on") << 69 << "1" << 23 << "ON";
    QTest::newRow("i2c watchdog off") << 69 << "2" << 23 << "OFF";
    QTest::newRow("tc watchdog off") << 70 << "E" << 25 << "OFF";
    QTest::newRow("adc watchdog off") << 71 << "F" << 27 << "OFF";
    QTest::newRow("temp watchdog on") << 72 << "1" << 29 << "ON";
    QTest::newRow("cpu adc watchdog off") << 73 << "8" << 31 << "OFF";
    QTest::newRow("spi watchdog on") << 74 << "1" << 33 << "ON";
    QTest::newRow("tx rate 9k6") << 77 << "9" << 39 << "9k6";
    QTest::newRow("tx rate 19k2") << 77 << "7" << 39 << "19k2";
    // Position 69 feeds channel 23 as a watchdog word and channel 24 as a number, so one field can
    // fill two channels.
    QTest::newRow("resets stay numbers") << 69 << "F" << 24 << "7";
    QTest::newRow("temperature sign") << 36 << "T75" << 7 << "-11";
    QTest::newRow("satellite number") << 76 << "4" << 37 << "4";
}

void ChannelPanelTest::showsWords()
{
    QFETCH(int, position);
    QFETCH(QString, field);
    QFETCH(int, channel);
    QFETCH(QString, expected);
    const std::string text = field.toStdString();
    decoding::FrameStore store;
    // One line holding only this field; every other position takes the line's default.
    Decode(store, { { { position, text } } });
    ChannelPanel panel(store);
    panel.ShowFrame(1);
    QCOMPARE(panel.Text2(channel)->text(), expected);
}

void ChannelPanelTest::unknownModeAndSatelliteKeepPreviousTexts()
{
    decoding::FrameStore store;
    // Three frames: a known mode and satellite, then a frame with an unknown mode and satellite
    // number 7, then a third with another unknown mode and satellite number 0.
    Decode(store,
        { { { 18, "RTR" }, { 76, "2" } }, { { 18, "TTI" }, { 76, "7" } },
            { { 18, "TTT" }, { 76, "0" } } });
    ChannelPanel panel(store);
    // Frame 2 comes first, with nothing shown before it: unknown mode and satellite leave mode
    // text and label empty, while 7 is still written as a number.
    panel.ShowFrame(2);
    QCOMPARE(panel.Text2(1)->text(), QString());
    QCOMPARE(panel.Label1()->text(), QString());
    QCOMPARE(panel.Text2(37)->text(), QStringLiteral("7"));

    // Showing frame 1 first fills mode and label; frame 2's unknown values then leave those texts
    // as frame 1 set them.
    panel.ShowFrame(1);
    panel.ShowFrame(2);
    QCOMPARE(panel.Text2(1)->text(),
        QStringLiteral("Mode 5 CW Beacon and Telemetry and Linear Transponder"));
    QCOMPARE(panel.Label1()->text(), QStringLiteral("XW-2B (BJ1SC)"));
    // Satellite number 0 is still written in channel 37, but the label keeps frame 1's satellite.
    panel.ShowFrame(3);
    QCOMPARE(panel.Text2(37)->text(), QStringLiteral("0"));
    QCOMPARE(panel.Label1()->text(), QStringLiteral("XW-2B (BJ1SC)"));
}

void ChannelPanelTest::allZeroRecordReadsAsDefaults()
{
    decoding::FrameStore store;
    ChannelPanel panel(store);
    // Nothing was decoded, yet frame 100 is shown from an all-zero record instead of failing.
    panel.ShowFrame(100);
    for (int c : { 23, 25, 27, 29, 31, 33 })
        QCOMPARE(panel.Text2(c)->text(), QStringLiteral("ON"));
    for (int c : { 14, 22, 35 })
        QCOMPARE(panel.Text2(c)->text(), QStringLiteral("OK"));
    QCOMPARE(panel.Text2(39)->text(), QStringLiteral("19k2"));
    for (int c : { 0, 2, 10, 24, 37, 38, 40 })
        QCOMPARE(panel.Text2(c)->text(), QStringLiteral("0"));
    QCOMPARE(panel.Text2(1)->text(), QString());
    QCOMPARE(panel.Label1()->text(), QString());
}

void ChannelPanelTest::writesNumbersWithLocaleSeparator()
{
    decoding::FrameStore store;
    Decode(store, { { { 42, "123" }, { 21, "127" } } });
    ChannelPanel panel(store);
    // The German locale is set only around ShowFrame and C restored before comparing, so the
    // separators come from the locale in force when the frame was shown and later tests see the C
    // locale.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    panel.ShowFrame(1);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(panel.Text2(9)->text(), QStringLiteral("1,599"));
    QCOMPARE(panel.Text2(2)->text(), QStringLiteral("12,7"));
}

void ChannelPanelTest::highlightsOneBoxAndUnselectsOthers()
{
    decoding::FrameStore store;
    ChannelPanel panel(store);
    // Before any highlight the boxes use a light grey base and option 2 is checked.
    QCOMPARE(panel.Text2(5)->palette().color(QPalette::Base), QColor(240, 240, 240));
    QVERIFY(panel.Option1(2)->isChecked());

    // Highlight turns box 10 pale yellow and the other boxes white, and unchecks every option,
    // option 2 included.
    panel.Highlight(10);
    QCOMPARE(panel.Text2(10)->palette().color(QPalette::Base), QColor(255, 255, 192));
    for (int c : { 0, 2, 9, 11, 40 })
        QCOMPARE(panel.Text2(c)->palette().color(QPalette::Base), QColor(255, 255, 255));
    for (int c = 0; c < decoding::kChannelCount; ++c)
        QVERIFY2(!panel.Option1(c)->isChecked(), qPrintable(QString::number(c)));

    // A real click selects the button and reports its channel.
    int clicked = -1;
    // The lambda holds "clicked" by reference; it is only called during the click below, while the
    // local is alive.
    connect(&panel, &ChannelPanel::optionClicked, this, [&](int c) { clicked = c; });
    // Shown so the click goes to a visible button, as it would in use.
    panel.show();
    // (5, 8) lies inside the button, so it is a real click rather than a set state.
    QTest::mouseClick(panel.Option1(17), Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(clicked, 17);
    QVERIFY(panel.Option1(17)->isChecked());
}

// QTEST_MAIN supplies main; the .moc include is needed because the Q_OBJECT class is declared in
// this file.
QTEST_MAIN(ChannelPanelTest)
#include "channel_panel_test.moc"
