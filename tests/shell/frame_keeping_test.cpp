// Every frame decoded in the window goes into the archive, through the paste box as a user fills
// it; a second copy adds nothing, the setting turns it off, and an archive that cannot be used
// leaves the window decoding with the reason in its status line.
#include "shell/frame_keeper.h"

#include "archive/archive.h"
#include "bench/telemetry_text.h"
#include "shell/frame_exchange.h"
#include "shell/main_window.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"
#include "shell/status_line.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using shell::Form1;

namespace {

// "records" records of satellites 1, 2, 3 in turn, one a line, with a heading between.
QString SampleText(int records, std::uint32_t seed = 7)
{
    // The writer is seeded, so one seed gives the same text on every call; records cycle through
    // satellites 1, 2, 3, so for 12 records the first is 1 and the last (i = 11) is 3.
    bench::TelemetryWriter writer(seed);
    QString text = QStringLiteral("XW-2 passes\n");
    for (int i = 0; i < records; ++i)
        text += QString::fromStdString(writer.Record(1 + i % 3)) + u'\n';
    return text;
}

shell::StartSettings Keeping(const QString &file, bool on = true)
{
    // Images go to the system's temporary folder; archive and archiveFile choose whether and where
    // frames are kept.
    shell::StartSettings settings;
    settings.imagePath = QDir::tempPath() + u'/';
    settings.archive = on;
    settings.archiveFile = file;
    return settings;
}

void Paste(Form1 &window, const QString &text)
{
    // The text goes through the clipboard and is pasted at the end of the box, so it adds to what
    // is there instead of replacing a selection.
    QApplication::clipboard()->setText(text);
    window.Text3()->setFocus();
    window.Text3()->moveCursor(QTextCursor::End);
    window.Text3()->paste();
}

std::size_t StoredFrames(const QString &path)
{
    // Each call opens the archive read-only on its own, apart from the window's keeper, and counts
    // what is in the file.
    return archive::Archive(path.toStdString(), archive::Archive::Mode::ReadOnly).FrameCount();
}

} // namespace

// Each test builds its own window with keeping settings and its own archive file, so no test sees
// another's frames.
class FrameKeepingTest : public QObject
{
    Q_OBJECT

private slots:
    void pastedFramesAreKept();
    void aSecondCopyAddsNothing();
    void anOpenedFileNamesTheSource();
    void keepingOffStoresNothing();
    void anArchiveThatCannotBeUsedLeavesTheWindowDecoding_data();
    void anArchiveThatCannotBeUsedLeavesTheWindowDecoding();
    void readsDegrees_data();
    void readsDegrees();
    void forwardingNamesWhatIsMissing();

private:
    QTemporaryDir m_folder;
};

void FrameKeepingTest::pastedFramesAreKept()
{
    const QString path = m_folder.filePath("pasted.sqlite");
    Form1 window(Keeping(path));
    // The spy is attached before pasting, so the one kept signal for the whole paste is caught.
    QSignalSpy kept(window.Keeper(), &shell::FrameKeeper::kept);
    Paste(window, SampleText(12));
    // Kept once the text has settled, on the keeper's own thread.
    QVERIFY(kept.wait(5000));
    QCOMPARE(kept.count(), 1);
    // The first argument is the number of frames newly stored, all 12 here.
    QCOMPARE(kept.first().at(0).toInt(), 12);
    QCOMPARE(window.Store().FrameCount(), 12);

    archive::Archive stored(path.toStdString(), archive::Archive::Mode::ReadOnly);
    const std::vector<archive::StoredFrame> frames = stored.ReadFrames({});
    QCOMPARE(frames.size(), std::size_t(12));
    // Pasted frames carry "pasted" as their source.
    for (const archive::StoredFrame &frame : frames)
        QCOMPARE(QString::fromStdString(frame.source), QStringLiteral("pasted"));
    QCOMPARE(frames.front().satellite, 1);
    QCOMPARE(frames.back().satellite, 3);
    QVERIFY(window.Keeper()->Problem().isEmpty());
}

void FrameKeepingTest::aSecondCopyAddsNothing()
{
    const QString path = m_folder.filePath("twice.sqlite");
    // Nine records with seed 11, used for every paste below, so each paste repeats the same
    // frames.
    const QString text = SampleText(9, 11);
    {
        // The inner block ends this window's run before a second window opens the same archive.
        Form1 window(Keeping(path));
        Paste(window, text);
        // Every count follows Sync, since the archive is written on the keeper's own thread.
        window.Keeper()->Sync();
        QCOMPARE(StoredFrames(path), std::size_t(9));

        // Emptied and pasted again, and a further record typed below: only that one is new.
        QTest::mouseDClick(window.Text3()->viewport(), Qt::LeftButton);
        QCOMPARE(window.Store().FrameCount(), 0);
        Paste(window, text);
        window.Keeper()->Sync();
        QCOMPARE(StoredFrames(path), std::size_t(9));
        // A tenth record from another seed, typed below the pasted text; Return ends its line so
        // that it decodes.
        QTest::keyClicks(
            window.Text3(), QString::fromStdString(bench::TelemetryWriter(99).Record(4)));
        QTest::keyClick(window.Text3(), Qt::Key_Return);
        window.Keeper()->Sync();
        QCOMPARE(StoredFrames(path), std::size_t(10));
    }
    // Another run of the window finds them in the archive.
    Form1 window(Keeping(path));
    QSignalSpy kept(window.Keeper(), &shell::FrameKeeper::kept);
    Paste(window, text);
    QVERIFY(kept.wait(5000));
    // This run stores nothing: the first argument is 0 and the second 9, the nine pasted frames
    // the archive already held.
    QCOMPARE(kept.first().at(0).toInt(), 0);
    QCOMPARE(kept.first().at(1).toInt(), 9);
    QCOMPARE(StoredFrames(path), std::size_t(10));
}

void FrameKeepingTest::anOpenedFileNamesTheSource()
{
    const QString path = m_folder.filePath("opened.sqlite");
    // A name with a space shows that the source is kept whole.
    const QString file = m_folder.filePath("pass 14.txt");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(SampleText(5, 3).toUtf8());
    out.close();

    Form1 window(Keeping(path));
    window.Exchange()->OpenTextFile(file);
    window.Keeper()->Sync();
    const std::vector<archive::StoredFrame> frames
        = archive::Archive(path.toStdString(), archive::Archive::Mode::ReadOnly).ReadFrames({});
    QCOMPARE(frames.size(), std::size_t(5));
    // The source is the file's bare name, not its path.
    QCOMPARE(QString::fromStdString(frames.front().source), QStringLiteral("pass 14.txt"));
}

void FrameKeepingTest::keepingOffStoresNothing()
{
    const QString path = m_folder.filePath("off.sqlite");
    // With keeping off, no archive file may appear.
    Form1 window(Keeping(path, false));
    QVERIFY(!window.Keeper()->IsKeeping());
    Paste(window, SampleText(4));
    window.Keeper()->Sync();
    QCOMPARE(window.Store().FrameCount(), 4);
    QVERIFY(!QFile::exists(path));
    // Turning keeping off is not reported as frames not being kept.
    QVERIFY(!window.Label2()->Message().startsWith("Frames are not kept"));
}

void FrameKeepingTest::anArchiveThatCannotBeUsedLeavesTheWindowDecoding_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // written at "name" first unless empty
    QTest::addColumn<QString>("file"); // the archive file, below the folder

    QTest::newRow("another program's file") << "notes.sqlite"
                                            << QByteArray("these are my notes, not a database\n")
                                            << "notes.sqlite";
    // A folder that cannot be made, even by the superuser: a plain file stands in its way.
    QTest::newRow("a folder that cannot be made")
        << "plain" << QByteArray("a file\n") << "plain/vantrel/frames.sqlite";
}

void FrameKeepingTest::anArchiveThatCannotBeUsedLeavesTheWindowDecoding()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, file);
    // A fresh folder for each row, so the file in the way holds exactly the row's content.
    QTemporaryDir folder;
    QFile in(folder.filePath(name));
    QVERIFY(in.open(QIODevice::WriteOnly));
    in.write(content);
    in.close();

    // The window must still open when its archive cannot be used.
    Form1 window(Keeping(folder.filePath(file)));
    QSignalSpy failed(window.Keeper(), &shell::FrameKeeper::failed);
    // The failure signal may already be recorded or may arrive later, within 5 seconds.
    QVERIFY(failed.count() == 1 || failed.wait(5000));
    const QString message = window.Label2()->Message();
    QVERIFY2(message.startsWith("Frames are not kept"), qPrintable(message));
    // The message names the file or folder in the way, such as "plain" or "notes.sqlite".
    QVERIFY2(message.contains(name), qPrintable(message));
    QVERIFY(!window.Keeper()->IsKeeping());

    // Decoding carries on: six pasted records give six frames.
    Paste(window, SampleText(6));
    window.Keeper()->Sync();
    QCOMPARE(window.Store().FrameCount(), 6);
    // The file in the way is never written.
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), content);
}

void FrameKeepingTest::readsDegrees_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected"); // NaN: refused

    // NaN marks a refused read, since no valid expectation is NaN.
    const double refused = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("north letter") << "48.1N" << 48.1;
    QTest::newRow("south letter, spaced, lower case") << " 33.9 s " << -33.9;
    QTest::newRow("signed number") << "-12.5" << -12.5;
    QTest::newRow("plain number") << "7" << 7.0;
    QTest::newRow("minus and south at once") << "-33.9S" << refused;
    QTest::newRow("beyond the pole") << "91N" << refused;
    QTest::newRow("east letter on a latitude") << "48.1E" << refused;
    QTest::newRow("empty") << "" << refused;
}

void FrameKeepingTest::readsDegrees()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // N gives a positive value and S a negative one, with 90 as the largest magnitude allowed;
    // another letter, or a sign together with a letter, is refused.
    const std::optional<double> read = shell::ReadDegrees(text, u'N', u'S', 90);
    // A NaN row expects no value; otherwise value_or(-999) makes a refused read fail the
    // comparison with a visible number.
    if (std::isnan(expected))
        QVERIFY2(!read, qPrintable(text));
    else
        QCOMPARE(read.value_or(-999), expected);
}

void FrameKeepingTest::forwardingNamesWhatIsMissing()
{
    shell::StartSettings settings = Keeping(m_folder.filePath("forward.sqlite"));
    settings.sids = true;
    settings.sidsLatitude = QStringLiteral("48.1N");
    settings.sidsLongitude = QStringLiteral("far east");
    // Every problem found is named in one text, while a valid setting such as this latitude is not
    // mentioned.
    QString problem;
    shell::ForwardingFromSettings(settings, problem);
    QVERIFY2(problem.contains("SIDS_CALLSIGN is not set"), qPrintable(problem));
    QVERIFY2(problem.contains("SIDS_LONGITUDE \"far east\""), qPrintable(problem));
    QVERIFY2(!problem.contains("SIDS_LATITUDE"), qPrintable(problem));

    // With the call sign set and the longitude fixed, the same problem variable must come back
    // empty.
    settings.sidsCallSign = QStringLiteral("DL1ABC");
    settings.sidsLongitude = QStringLiteral("11.6E");
    const archive::ForwardSettings forward = shell::ForwardingFromSettings(settings, problem);
    QVERIFY(problem.isEmpty());
    QVERIFY(forward.Complete());
    QCOMPARE(forward.url, std::string(archive::kSatnogsTelemetryUrl));
    // An east letter reads as a positive longitude.
    QCOMPARE(forward.longitude, 11.6);
}

QTEST_MAIN(FrameKeepingTest)
#include "frame_keeping_test.moc"
