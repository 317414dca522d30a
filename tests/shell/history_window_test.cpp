// The History window over an archive made for the test: a series per satellite in its colour,
// the channels ticked, a date range, the frames in view exported, zoom and pan by keys and wheel,
// a hovered frame's values, and the window opened from the main window.
#include "shell/history_window.h"

#include "archive/archive.h"
#include "bench/telemetry_text.h"
#include "decoding/channel_table.h"
#include "decoding/frame_decoder.h"
#include "decoding/record_time.h"
#include "presentation/history_plot.h"
#include "presentation/look.h"
#include "shell/frame_keeper.h"
#include "shell/main_window.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

// Archive times are UTC milliseconds; the plot's time axis divides them by 1000 and shows seconds.
constexpr decoding::UtcMillis kStart = 1'796'083'200'000; // 2026-12-01T00:00:00Z
constexpr decoding::UtcMillis kHalfHour = 30 * 60 * 1000;
// 48 half hours, which is 86,400,000 ms.
constexpr decoding::UtcMillis kDay = 48 * kHalfHour;
// The timed frames take satellites 1, 2, 3 in turn, so each satellite gets 192 / 3 = 64 of them.
constexpr int kTimed = 4 * 48; // four days, a frame every half hour
constexpr int kUntimed = 3;

// Satellites 1, 2 and 3 in turn from "pass.ogg" with times, then three of satellite 2 pasted
// without a time.
void MakeArchive(const QString &path)
{
    archive::Archive made(path.toStdString());
    bench::TelemetryWriter writer(5);
    std::vector<archive::NewFrame> frames;
    for (int i = 0; i < kTimed; ++i) {
        archive::NewFrame frame;
        frame.text = writer.Record(1 + i % 3);
        frame.source = "pass.ogg";
        frame.time = kStart + i * kHalfHour;
        frame.line = static_cast<std::size_t>(i + 1);
        frames.push_back(frame);
    }
    // These frames get no time and no line, and they are stored after all the timed ones.
    for (int i = 0; i < kUntimed; ++i) {
        archive::NewFrame frame;
        frame.text = writer.Record(2);
        frame.source = "pasted";
        frames.push_back(frame);
    }
    // Add reports how many frames went in. All 195 must be counted, so that no frame is refused.
    QCOMPARE(made.Add(frames).added, std::size_t(kTimed + kUntimed));
}

// The points a graph draws; those without a value only break its line between passes.
int Points(const QCPGraph *graph)
{
    // NaN entries are left out of the count. They are the breaks in a graph, not points.
    int points = 0;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points += std::isnan(it->value) ? 0 : 1;
    return points;
}

// Follows the same rotation MakeArchive uses, so a frame's index gives its satellite.
int Satellite(int frame)
{
    return 1 + frame % 3;
}

} // namespace

class HistoryWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void seriesPerSatelliteInItsColour();
    void frameOrderShowsFramesWithoutATime();
    void channelsTickedAreCharted();
    void dateRangeLimitsTheFrames();
    void exportsWhatIsShown();
    void keysAndWheelZoomAndPan();
    void hoverTellsTheFrame();
    void openedFromTheMainWindow();
    void missingArchiveIsTold();
    void forwardingIsTold();
    void aLargeArchiveIsReadAside();

private:
    // Holds the archive that initTestCase writes once. Cases that need a different archive use
    // folders of their own.
    QTemporaryDir m_folder;
    QString m_path;
};

void HistoryWindowTest::initTestCase()
{
    // The status line and the CSV are compared as texts, so numbers must be written the way the C
    // locale writes them.
    QLocale::setDefault(QLocale::c());
    m_path = m_folder.filePath("frames.sqlite");
    MakeArchive(m_path);
}

void HistoryWindowTest::seriesPerSatelliteInItsColour()
{
    shell::HistoryWindow window(m_path, nullptr);
    presentation::HistoryPlot *plot = window.Plot();
    QCOMPARE(window.Axis()->currentText(), QStringLiteral("UTC time"));
    // One strip by default. The channels case shows it belongs to channel 2.
    QCOMPARE(plot->StripCount(), 1);
    QCOMPARE(plot->Data().FrameCount(), kTimed);
    for (int satellite = 1; satellite <= 3; ++satellite) {
        const QCPGraph *graph = plot->SatelliteGraph(0, satellite);
        QVERIFY2(graph, qPrintable(QString::number(satellite)));
        QCOMPARE(graph->pen().color(), presentation::SatelliteColor(satellite));
        // 64 real points each. Between them come 63 NaN breaks, so dataCount comes to 2 × 64 − 1 =
        // 127.
        QCOMPARE(Points(graph), kTimed / 3);
        // A satellite's frames are 90 minutes apart here: each its own pass, no lines between.
        QCOMPARE(graph->dataCount(), 2 * kTimed / 3 - 1);
        QVERIFY(graph->name().startsWith(QStringLiteral("XW-2%1").arg(QChar('A' + satellite - 1))));
    }
    // The archive has no satellite 4, so there is no graph for it.
    QVERIFY(!plot->SatelliteGraph(0, 4));
    // Time runs along the axis, in seconds.
    QCOMPARE(plot->Data().x.front(), kStart / 1000.0);
    // The last timed frame, index 191, is 191 half hours after kStart.
    QCOMPARE(plot->Data().x.back(), (kStart + (kTimed - 1) * kHalfHour) / 1000.0);
    const QString status = window.Status()->text();
    // The 192 timed frames are counted. The 3 without a time are reported on their own.
    QVERIFY2(status.contains("192 frames of 192 in view, 3 satellites"), qPrintable(status));
    QVERIFY2(status.contains("3 frames without a time left out"), qPrintable(status));
}

void HistoryWindowTest::frameOrderShowsFramesWithoutATime()
{
    shell::HistoryWindow window(m_path, nullptr);
    // Index 1 of the axis box is "Frame order". The frame-order case checks that the window then
    // opens with it.
    window.Axis()->setCurrentIndex(1);
    const presentation::HistoryData &data = window.Plot()->Data();
    QVERIFY(!data.timeAxis);
    // 192 + 3 = 195 frames, numbered from 1 along x.
    QCOMPARE(data.FrameCount(), kTimed + kUntimed);
    // In the order the frames were kept: the untimed ones last.
    for (int n = 0; n < data.FrameCount(); ++n)
        QCOMPARE(data.x[static_cast<std::size_t>(n)], double(n + 1));
    // The last stored frames are the pasted satellite 2 ones.
    QCOMPARE(data.satellite.back(), 2);
    // In frame order the lines run on.
    QCOMPARE(window.Plot()->SatelliteGraph(0, 2)->dataCount(), kTimed / 3 + kUntimed);
    QVERIFY(!window.Status()->text().contains("without a time"));
}

void HistoryWindowTest::channelsTickedAreCharted()
{
    shell::HistoryWindow window(m_path, nullptr);
    QListWidget *list = window.Channels();
    // One list row per channel. The row index is the channel number, so item 10 is channel 10.
    QCOMPARE(list->count(), decoding::kChannelCount);
    // Ticking "RF Power forward" adds a strip below the voltage's.
    list->item(10)->setCheckState(Qt::Checked);
    presentation::HistoryPlot *plot = window.Plot();
    QCOMPARE(plot->StripCount(), 2);
    // Channel 2 stays ticked from the default.
    QCOMPARE(plot->Data().channels, std::vector<int>({ 2, 10 }));
    QVERIFY(plot->Strip(1)->axis(QCPAxis::atLeft)->label().startsWith("RF Power forward"));
    QCOMPARE(plot->SatelliteGraph(1, 3)->pen().color(), presentation::SatelliteColor(3));

    // Each value is the channel of the frame's record as stored.
    archive::Archive stored(m_path.toStdString(), archive::Archive::Mode::ReadOnly);
    // The archive in storage order. Here that is also time order, so index n in the archive is
    // index n in the plot.
    const std::vector<archive::StoredFrame> frames = stored.ReadFrames({});
    // Checks the first frame, the second, one in the middle and the last.
    for (int n : { 0, 1, 100, kTimed - 1 }) {
        const archive::StoredFrame &frame = frames[static_cast<std::size_t>(n)];
        QCOMPARE(plot->Data().satellite[static_cast<std::size_t>(n)], Satellite(n));
        for (std::size_t strip = 0; strip < 2; ++strip) {
            const decoding::Channel &channel = decoding::kChannels[strip == 0 ? 2u : 10u];
            QCOMPARE(plot->Data().values[strip][static_cast<std::size_t>(n)],
                decoding::DecodeChannel(channel, frame.text));
        }
    }

    // With no channel, no strips are drawn and the status line asks for one.
    window.SetChannels({});
    QCOMPARE(plot->StripCount(), 0);
    QVERIFY(window.Status()->text().contains("Tick a channel"));
    // One strip per channel given.
    window.SetChannels({ 1, 30, 39 });
    QCOMPARE(plot->StripCount(), 3);
}

void HistoryWindowTest::dateRangeLimitsTheFrames()
{
    shell::HistoryWindow window(m_path, nullptr);
    // By default the whole archive is shown and the date fields are disabled.
    QVERIFY(window.WholeArchive()->isChecked());
    QVERIFY(!window.From()->isEnabled());
    // The second day alone.
    window.SetDateRange(kStart + kDay, kStart + 2 * kDay);
    QVERIFY(!window.WholeArchive()->isChecked());
    QVERIFY(window.From()->isEnabled());
    const presentation::HistoryData &data = window.Plot()->Data();
    QCOMPARE(data.FrameCount(), 48);
    QCOMPARE(data.x.front(), (kStart + kDay) / 1000.0);
    QCOMPARE(data.x.back(), (kStart + 2 * kDay - kHalfHour) / 1000.0);

    // Ticking "whole archive" again brings back all 192 timed frames.
    window.WholeArchive()->setChecked(true);
    QCOMPARE(window.Plot()->Data().FrameCount(), kTimed);
}

void HistoryWindowTest::exportsWhatIsShown()
{
    shell::HistoryWindow window(m_path, nullptr);
    // Given as { 2, 1 }. The CSV header and values[1] show the window expects them in channel
    // order, 1 then 2.
    window.SetChannels({ 2, 1 });
    presentation::HistoryPlot *plot = window.Plot();
    // The first day in view: 48 frames.
    plot->SetXRange(QCPRange(kStart / 1000.0, (kStart + kDay - 1) / 1000.0));
    QCOMPARE(plot->VisibleFrames().size(), std::size_t(48));
    QVERIFY2(window.Status()->text().contains("48 frames of 192 in view"),
        qPrintable(window.Status()->text()));

    const QString csvPath = m_folder.filePath("shown.csv");
    // Only the frames in view are written.
    QVERIFY(window.ExportCsv(csvPath));
    QVERIFY2(window.Status()->text().contains("48 frames saved in shown.csv"),
        qPrintable(window.Status()->text()));
    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // A header line plus 48 rows.
    QCOMPARE(lines.size(), 49);
    QCOMPARE(lines.front(),
        QStringLiteral("time,satellite,source,Current Operating Mode,Primary Power Supply Volt"));
    const QStringList first = lines.at(1).split(u',');
    // Columns are time, satellite, source, then one per channel. Column 3 (channel 1) is not
    // checked.
    QCOMPARE(first.at(0), QStringLiteral("2026-12-01T00:00:00.000Z"));
    QCOMPARE(first.at(1), QStringLiteral("XW-2A"));
    QCOMPARE(first.at(2), QStringLiteral("pass.ogg"));
    // Column 4 is channel 2, which sits in strip 1 of the data.
    QCOMPARE(first.at(4).toDouble(), plot->Data().values[1][0]);
    // The last visible frame is index 47. Since 47 % 3 = 2 it is satellite 3, and it lies 23.5
    // hours after kStart.
    QVERIFY(lines.last().startsWith("2026-12-01T23:30:00.000Z,XW-2C,"));
}

void HistoryWindowTest::keysAndWheelZoomAndPan()
{
    shell::HistoryWindow window(m_path, nullptr);
    window.show();
    // Key and wheel events need the window shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presentation::HistoryPlot *plot = window.Plot();
    plot->setFocus();
    // The full range, kept as the yardstick for zooming.
    const QCPRange all = plot->XRange();

    QTest::keyClick(plot, Qt::Key_Plus);
    QCPRange range = plot->XRange();
    // "+" shrinks the range by a factor of 1.5 around its centre.
    QVERIFY(qFuzzyCompare(range.size() * 1.5, all.size()));
    QVERIFY(qFuzzyCompare(range.center(), all.center()));
    QVERIFY(plot->VisibleFrames().size() < std::size_t(kTimed));

    QTest::keyClick(plot, Qt::Key_Right);
    const QCPRange panned = plot->XRange();
    // Right arrow pans by a fifth of the width that is shown.
    QVERIFY(qFuzzyCompare(panned.lower, range.lower + range.size() * 0.2));
    QTest::keyClick(plot, Qt::Key_Left);
    QTest::keyClick(plot, Qt::Key_Left);
    // One step right and then two left end one fifth to the left of the zoomed start.
    QVERIFY(qFuzzyCompare(plot->XRange().lower, range.lower - range.size() * 0.2));
    QTest::keyClick(plot, Qt::Key_Minus);
    // "−" grows the range by the same factor, back to the full width.
    QVERIFY(qFuzzyCompare(plot->XRange().size(), all.size()));

    // Every strip follows: one x axis.
    window.SetChannels({ 2, 10 });
    QTest::keyClick(plot, Qt::Key_Plus);
    // Strip 1's bottom axis takes the same range as the shared x range.
    QCOMPARE(plot->Strip(1)->axis(QCPAxis::atBottom)->range().lower, plot->XRange().lower);

    // The wheel zooms in around the mouse.
    plot->ShowAll();
    plot->replot();
    const QPoint middle = plot->Strip(0)->rect().center();
    // An angle delta of 120 is one forward notch of the wheel.
    QWheelEvent wheel(middle, plot->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    QVERIFY(plot->XRange().size() < all.size() * 0.99);
    // Home shows every frame again.
    QTest::keyClick(plot, Qt::Key_Home);
    QVERIFY(qFuzzyCompare(plot->XRange().size(), all.size()));
    QCOMPARE(plot->VisibleFrames().size(), std::size_t(kTimed));
}

void HistoryWindowTest::hoverTellsTheFrame()
{
    shell::HistoryWindow window(m_path, nullptr);
    window.SetChannels({ 2, 10 });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    presentation::HistoryPlot *plot = window.Plot();
    // Zoomed in far enough that points stand apart.
    plot->SetXRange(QCPRange(kStart / 1000.0 - 600, (kStart + 4 * kHalfHour) / 1000.0));
    plot->replot();
    // The screen position of frame 2's point in strip 0.
    const QPoint point = plot->PointPosition(0, 2);
    QCOMPARE(plot->FrameAt(point), 2);
    // 40 pixels below the point there is no frame, which gives −1.
    QCOMPARE(plot->FrameAt(point + QPoint(0, 40)), -1);

    const QString tip = window.FrameToolTip(2);
    // Frame 2: satellite 3 with its call sign, its UTC time one hour after kStart, then its source
    // and line. The ticked channels follow.
    QVERIFY2(tip.startsWith("XW-2C (BJ1SD)\n2026-12-01 01:00:00 UTC\nfrom pass.ogg, line 3\n"),
        qPrintable(tip));
    QVERIFY2(tip.contains("Primary Power Supply Volt: "), qPrintable(tip));
    QVERIFY2(tip.contains("RF Power forward: "), qPrintable(tip));
}

void HistoryWindowTest::openedFromTheMainWindow()
{
    // A folder of its own, so the main window starts with an empty archive.
    QTemporaryDir folder;
    shell::StartSettings settings;
    settings.imagePath = folder.path() + u'/';
    settings.archive = true;
    settings.archiveFile = folder.filePath("window.sqlite");
    shell::Form1 window(settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // "History…" stands above "Exit" in the File menu.
    const QList<QAction *> items = window.menuBar()->actions().first()->menu()->actions();
    QCOMPARE(items.size() >= 2, true);
    QCOMPARE(items.last()->text(), QStringLiteral("Exit"));
    QCOMPARE(items.at(items.size() - 2)->text(), QStringLiteral("History…"));

    bench::TelemetryWriter writer(21);
    QString text;
    for (int i = 0; i < 7; ++i)
        text += QString::fromStdString(writer.Record(4 + i % 2)) + u'\n';
    QApplication::clipboard()->setText(text);
    window.Text3()->paste();
    // Straight away, before the text has settled: what was pasted is charted all the same.
    QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier);
    shell::HistoryWindow *history = window.History();
    QVERIFY(history);
    QVERIFY(QTest::qWaitForWindowExposed(history));
    // With no timed frame, the window opens on frame order.
    QCOMPARE(history->Axis()->currentText(), QStringLiteral("Frame order"));
    QCOMPARE(history->Plot()->Data().FrameCount(), 7);
    QVERIFY(history->Plot()->SatelliteGraph(0, 4));
    QVERIFY(history->Plot()->SatelliteGraph(0, 5));
}

void HistoryWindowTest::missingArchiveIsTold()
{
    QTemporaryDir folder;
    shell::HistoryWindow window(folder.filePath("none.sqlite"), nullptr);
    QCOMPARE(window.Plot()->Data().FrameCount(), 0);
    QVERIFY2(window.Status()->text().startsWith("No frames kept yet"),
        qPrintable(window.Status()->text()));
    // Opening the window must not create the archive file.
    QVERIFY(!QFile::exists(folder.filePath("none.sqlite")));
}

void HistoryWindowTest::forwardingIsTold()
{
    QTemporaryDir folder;
    shell::StartSettings settings;
    settings.imagePath = folder.path() + u'/';
    settings.archive = true;
    settings.archiveFile = folder.filePath("forward.sqlite");
    settings.sids = true;
    settings.sidsCallSign = QStringLiteral("N0CALL");
    settings.sidsLatitude = QStringLiteral("48.1N");
    settings.sidsLongitude = QStringLiteral("11.6E");
    // Nothing listens there: every round fails and the frames wait.
    settings.sidsUrl = QStringLiteral("http://127.0.0.1:9/api/telemetry/");
    shell::Form1 window(settings);

    bench::TelemetryWriter writer(8);
    QString text;
    for (int i = 0; i < 3; ++i)
        text += QString::fromStdString(decoding::TimestampLine(kStart + i * 20'000)) + u'\n'
            + QString::fromStdString(writer.Record(6)) + u'\n';
    // One record without a time is kept but never sent.
    text += QString::fromStdString(writer.Record(6)) + u'\n';
    QApplication::clipboard()->setText(text);
    window.Text3()->paste();
    // Sync starts forwarding the kept frames.
    window.Keeper()->Sync();
    QTRY_VERIFY(window.Keeper()->IsForwarding());
    // Only the three timed records wait to be sent. The 20 s timeout leaves time for failed
    // rounds.
    QTRY_COMPARE_WITH_TIMEOUT(window.Keeper()->ForwardCounts().waiting, std::size_t(3), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Keeper()->ForwardCounts().lastError.empty(), 20000);

    window.ShowHistory();
    const QLabel *status = window.History()->Status();
    QVERIFY2(status->text().contains("forwarding: 3 waiting, 0 sent"), qPrintable(status->text()));
    QVERIFY2(status->toolTip().contains("Last failure: "), qPrintable(status->toolTip()));
    // On the time axis the untimed fourth frame is left out, so 3 frames are charted.
    QCOMPARE(window.History()->Plot()->Data().FrameCount(), 3);
}

void HistoryWindowTest::aLargeArchiveIsReadAside()
{
    shell::HistoryWindow window(m_path, nullptr);
    // Every archive counts as large here.
    window.SetReadAtOnce(0);
    QSignalSpy loaded(&window, &shell::HistoryWindow::loaded);
    window.SetChannels({ 2, 10 });
    // The read has begun but not finished when SetChannels returns.
    QVERIFY(window.IsReading());
    QVERIFY(window.Status()->text().startsWith("Reading the archive"));
    // A newer choice wins over a read still under way.
    window.SetChannels({ 10 });
    // loaded fires once the read that still counts is done.
    QVERIFY(loaded.wait(10000));
    QTRY_VERIFY(!window.IsReading());
    // The later choice, channel 10 alone, is the one charted.
    QCOMPARE(window.Plot()->Data().channels, std::vector<int>({ 10 }));
    QCOMPARE(window.Plot()->Data().FrameCount(), kTimed);
    QVERIFY(window.Status()->text().contains("192 frames of 192 in view"));
}

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
