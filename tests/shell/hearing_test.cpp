/*
 * Tests the shell's hearing features by driving a real Form1 window: beacon audio is synthesized
 * from telemetry records, then written to WAV files or fed through a fake sound stream. Each test
 * checks what the window does in response: the paste box text, the frame store's count, the status
 * line, the recording window, the navigator and the archive. initTestCase writes the shared
 * two-record pass once; init builds a fresh window for every test and cleanup destroys it. Hearing
 * runs on threads off the window's thread, so tests poll with QTRY macros and Idle() until those
 * threads are gone before checking results.
 */
#include "shell/hearing.h"

#include "bench/beacon_synth.h"
#include "archive/archive.h"
#include "bench/wav_writer.h"
#include "presentation/navigator.h"
#include "presentation/waterfall_view.h"
#include "shell/frame_exchange.h"
#include "shell/frame_keeper.h"
#include "shell/live_input.h"
#include "shell/main_window.h"
#include "shell/paste_box.h"
#include "shell/settings_file.h"
#include "shell/recording_window.h"
#include "shell/status_line.h"
#include "tests/decoding/test_lines.h"
#include "decoding/record_time.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

using shell::Form1;

namespace {

// Records told apart by channel 2's field, keyed as listeners copy them.
std::vector<std::string> Records(int count, int first = 1)
{
    // Record n gets its number zero-padded to three digits in field 21, so Records(2, 30) yields
    // records whose field 21 reads "030" and "031"; field 60 is the same in every record.
    std::vector<std::string> records;
    for (int n = first; n < first + count; ++n) {
        // Field width 3 is a minimum: 7 becomes "007", while 1234 would stay "1234".
        const std::string digits = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')).toStdString();
        records.push_back(TelemetryLine({ { 21, digits }, { 60, "A3F" } }));
    }
    return records;
}

// Each record is turned into its keyed groups first, and all of them go into one synthesized
// signal at 8000 Hz, the same rate WriteWav and StreamFormat use. An empty list still yields a
// signal, which the noise file relies on.
std::vector<float> Beacon(const std::vector<std::string> &records, double snrDb, double leadSeconds = 2)
{
    std::vector<std::string> keyed;
    for (const std::string &record : records)
        keyed.push_back(bench::KeyedGroups(record));
    bench::BeaconOptions options;
    options.sampleRate = 8000;
    options.snrDb = snrDb;
    options.leadSeconds = leadSeconds;
    options.toneHz = 820;
    return bench::SynthesizeBeacon(keyed, options);
}

// Produces little-endian signed 16-bit PCM, two bytes per sample, low byte first, as StreamFormat
// announces.
QByteArray Pcm16(const std::vector<float> &samples)
{
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(2 * samples.size()));
    for (float sample : samples) {
        // Clamping in long, the type lround returns, keeps out-of-range samples from wrapping: 1.5
        // scales to 49151 and is held at 32767, and -1.0 gives -32767.
        const auto value = static_cast<qint16>(std::clamp(std::lround(sample * 32767.0f), -32768L, 32767L));
        bytes.append(static_cast<char>(value & 0xFF));
        bytes.append(static_cast<char>((value >> 8) & 0xFF));
    }
    return bytes;
}

void WriteWav(const QString &path, const std::vector<float> &samples)
{
    // A failing QVERIFY here returns only from this helper; QtTest still records the failure, but
    // the calling test carries on.
    QVERIFY(bench::WriteWav(QFile::encodeName(path).toStdString(), samples, 8000));
}

// Serves audio the way a sound input's stream does: what has arrived so far, announced by
// readyRead, in the pieces it arrives in.
class BeaconStream : public QIODevice
{
public:
    // Opened at construction, so the window can read without opening the device itself.
    BeaconStream() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Counts only bytes already announced by readyRead and not yet read, plus whatever QIODevice
    // itself has buffered.
    qint64 bytesAvailable() const override { return m_data.size() + QIODevice::bytesAvailable(); }

    // "samples" arrive from now on, a tenth of a second at a time, as fast as the window reads.
    void Arrive(const std::vector<float> &samples)
    {
        // Queued rather than called directly, so delivery starts only once control is back in the
        // event loop, never inside Arrive.
        m_queue += Pcm16(samples);
        QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
    // Everything given to Arrive has been announced.
    bool Drained() const { return m_queue.isEmpty(); }

protected:
    // Hands out only announced bytes, up to the requested size, and returns 0 when nothing has
    // been delivered yet.
    qint64 readData(char *data, qint64 size) override
    {
        const qint64 n = std::min<qint64>(size, m_data.size());
        std::copy_n(m_data.constData(), n, data);
        m_data.remove(0, n);
        return n;
    }
    // The stream is read-only; writes are refused with -1.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Moves one piece from the queue to the readable data, emits readyRead, then queues itself
    // again, so the event loop gets a turn between pieces and the window can read each one as it
    // comes. The chain ends once the queue is empty.
    void Deliver()
    {
        constexpr qsizetype kPiece = 1600; // 0.1 s of 8 kHz 16-bit samples
        if (m_queue.isEmpty())
            return;
        // The last piece may be shorter than kPiece, because left() returns whatever remains.
        m_data += m_queue.left(kPiece);
        m_queue.remove(0, kPiece);
        emit readyRead();
        QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    }

    // Bytes given to Arrive but not yet announced; Drained() tests only this.
    QByteArray m_queue;
    // Bytes announced by readyRead and waiting for readData.
    QByteArray m_data;
};

// Matches what Pcm16 produces from Beacon's output: 8000 Hz, one channel, signed 16-bit.
QAudioFormat StreamFormat()
{
    QAudioFormat format;
    format.setSampleRate(8000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

// Takes the text by value, so remove() changes only the copy; the heard lines, written in spaced
// groups, can then be compared with the unspaced records.
QString WithoutSpaces(QString text)
{
    return text.remove(QLatin1Char(' '));
}

} // namespace

// QtTest runs the private slots in declaration order; each slot ending in _data supplies the rows
// for the slot of the same name.
class HearingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuOffersHearingAndSaysWhyLiveIsOff();
    void openedRecordingGoesIntoThePasteBox();
    void recordingNamedOrDroppedIsHeard_data();
    void recordingNamedOrDroppedIsHeard();
    void recordingWindowShowsSpansAndTheirFrames();
    void cancelledOrFailedRecordingChangesNothing_data();
    void cancelledOrFailedRecordingChangesNothing();
    void liveStreamAppendsEachRecordAsItIsHeard();
    void recordsStreamWhileTheWindowStaysUsable();
    void cutRecordingKeepsWhatCameBeforeTheCut();
    void satnogsRecordingDatesEveryFrame();
    void heardRecordsAreKeptUnderTheirRecording();
    void stretchesOnTwoThreadsHearEachRecordOnce();
    void refusedLiveFormatIsReported_data();
    void refusedLiveFormatIsReported();
    void sampleRingStaysBounded();
    void closingWhileListeningReturnsPromptly_data();
    void closingWhileListeningReturnsPromptly();

private:
    // Chooses "path" in the window's file dialog, the way a user does after Ctrl+R.
    void OpenRecording(const QString &path);
    // The hearing threads have finished and what they sent has arrived.
    bool Idle() const { return m_window->Hearing()->findChildren<QThread *>().isEmpty(); }

    // A pass of "count" clean records, written once.
    QString LongPass(int count);

    // Lives for the whole run, so files made by one test (noise.wav, broken.wav, longN.wav) are
    // still there for later tests.
    QTemporaryDir m_dir;
    QString m_pass; // two clean records
    // Rebuilt by init before every test; heardRecordsAreKeptUnderTheirRecording replaces it with a
    // window that has archiving on.
    std::unique_ptr<Form1> m_window;
};

void HearingTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pass = m_dir.filePath(QStringLiteral("pass.wav"));
    // Two records at 6 dB, used by most of the file-based tests.
    WriteWav(m_pass, Beacon(Records(2), 6));
}

void HearingTest::init()
{
    // Default start settings; a test that needs others builds its own window.
    m_window = std::make_unique<Form1>(shell::StartSettings {});
    m_window->show();
    // Waits until the window is exposed, so the key clicks and events the tests send actually
    // reach it.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void HearingTest::cleanup()
{
    // Destroying the window is also what closingWhileListeningReturnsPromptly times.
    m_window.reset();
}

void HearingTest::OpenRecording(const QString &path)
{
    // Ctrl+R is the shortcut that menuOffersHearingAndSaysWhyLiveIsOff expects on Open Recording.
    QTest::keyClick(m_window.get(), Qt::Key_R, Qt::ControlModifier);
    QFileDialog *dialog = nullptr;
    // The assignment inside the condition searches for the dialog again on every poll, until it
    // exists and is visible.
    QTRY_VERIFY((dialog = m_window->findChild<QFileDialog *>()) && dialog->isVisible());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    // Types the full path into the dialog's line edit named fileNameEdit; Return then accepts it.
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
}

void HearingTest::recordingNamedOrDroppedIsHeard_data()
{
    QTest::addColumn<bool>("dropped");
    QTest::newRow("on the command line") << false;
    QTest::newRow("dropped on the paste box") << true;
}

// A recording, told by its content whatever its name, is heard as Open Recording would; the next
// Open Recording dialog starts in its folder.
void HearingTest::recordingNamedOrDroppedIsHeard()
{
    QFETCH(bool, dropped);
    // The copy gets a name that does not end in .wav, so the recording has to be recognised by its
    // content.
    const QString renamed = m_dir.filePath(QStringLiteral("pass-copy.dat"));
    // QFile::copy does not overwrite, so a copy left by the other row is removed first.
    QFile::remove(renamed);
    QVERIFY(QFile::copy(m_pass, renamed));
    if (dropped) {
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(renamed) });
        QWidget *target = m_window->Text3()->viewport();
        // A drag-enter is sent before the drop, the order a real drag gives the paste box's
        // viewport.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    } else {
        m_window->OpenFiles({ renamed });
    }
    // The 60 s limit is well above QTRY's default, because hearing a whole pass can take a while.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Store().FrameCount() == 2, 60000);
    QTRY_VERIFY(Idle());
    // Hearing the file records its folder as the last recording folder.
    QCOMPARE(m_window->Memory().Folder(shell::FileKind::Recording), m_dir.path());
    QTRY_VERIFY(m_window->Hearing()->OpenRecordingAction()->isEnabled());
    m_window->Hearing()->OpenRecordingAction()->trigger();
    QFileDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QFileDialog *>()) && dialog->isVisible());
    QCOMPARE(dialog->directory().absolutePath(), m_dir.path());
    // Closes the dialog opened here so it does not stay open.
    dialog->reject();
}

void HearingTest::menuOffersHearingAndSaysWhyLiveIsOff()
{
    // An input lister that returns no devices, so live listening has to be off and must say why.
    m_window->Hearing()->SetInputDevices([] { return QList<QAudioDevice>(); });
    shell::PasteBox *box = m_window->Text3();
    // Uses a viewport position together with its global mapping, as a real right-click delivers.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
        box->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(box->viewport(), &event);
    QMenu *menu = nullptr;
    QTRY_VERIFY((menu = box->findChild<QMenu *>()) && menu->isVisible());

    QStringList items;
    for (const QAction *action : menu->actions())
        items << action->text();
    // The usual edit commands stay.
    QVERIFY2(!items.filter(QStringLiteral("&Paste")).isEmpty(), qPrintable(items.join(',')));
    const QAction *open = m_window->Hearing()->OpenRecordingAction();
    const QAction *live = m_window->Hearing()->ListenLiveAction();
    const QAction *recording = m_window->Hearing()->RecordingAction();
    for (const QAction *action : { open, live, recording })
        QVERIFY(menu->actions().contains(const_cast<QAction *>(action)));
    QVERIFY(open->isEnabled());
    QCOMPARE(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    QVERIFY(!live->isEnabled());
    QVERIFY(live->toolTip().startsWith(QStringLiteral("No sound input found")));
    // Nothing heard yet, nothing to show.
    QVERIFY(!recording->isEnabled());
    menu->close();
}

void HearingTest::openedRecordingGoesIntoThePasteBox()
{
    // Text already there stays; the recording's records come below it, numbered after it.
    const QString before = QString::fromStdString(Records(1, 50).front());
    m_window->Text3()->setPlainText(before);

    OpenRecording(m_pass);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Store().FrameCount() == 3, 60000);
    QTRY_VERIFY(Idle());

    const QStringList lines = m_window->Text3()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], before);
    const std::vector<std::string> sent = Records(2);
    for (int i = 0; i < 2; ++i) {
        // As listeners copy them: three-character groups.
        QVERIFY(lines[i + 1].contains(QLatin1Char(' ')));
        QCOMPARE(WithoutSpaces(lines[i + 1]), QString::fromStdString(sent[static_cast<std::size_t>(i)]));
    }
    // Everything a paste brings follows: the panel, the counter.
    QCOMPARE(m_window->Navigator()->Text4()->text(), QStringLiteral("#1 / 3"));

    // The status line counts the tints, and every tint tells its certainty.
    const QString status = m_window->Label2()->Message();
    QVERIFY2(status.startsWith(QStringLiteral("2 records from pass.wav")), qPrintable(status));
    int tinted = 0;
    shell::PasteBox *box = m_window->Text3();
    for (const QTextEdit::ExtraSelection &mark : box->extraSelections()) {
        // Only one-character selections count as tints; longer extra selections are skipped.
        if (mark.cursor.selectedText().size() != 1)
            continue;
        ++tinted;
        QTextCursor at = mark.cursor;
        at.setPosition(mark.cursor.selectionStart());
        // The point two pixels right of the character's cursor centre lands inside it, where
        // MarkAt reports the tint's tooltip.
        const QString why = box->MarkAt(box->cursorRect(at).center() + QPoint(2, 0));
        QVERIFY2(why.startsWith(QStringLiteral("heard with ")), qPrintable(why));
    }
    // "uncertain" appears exactly when at least one character is tinted.
    QCOMPARE(status.contains(QStringLiteral("uncertain")), tinted > 0);
    if (tinted > 0)
        QVERIFY2(status.contains(QStringLiteral(", %1 character").arg(tinted)), qPrintable(status));
}

void HearingTest::recordingWindowShowsSpansAndTheirFrames()
{
    OpenRecording(m_pass);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Store().FrameCount() == 2, 60000);
    QAction *recording = m_window->Hearing()->RecordingAction();
    QVERIFY(recording->isEnabled());
    recording->trigger();
    shell::RecordingWindow *window = m_window->Hearing()->Recording();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->windowTitle(), QStringLiteral("Recording"));

    presentation::WaterfallView *view = window->View();
    QCOMPARE(view->Spans().size(), 2);
    // Expected span times come from the same keyed groups, rate and lead as the synthesized pass;
    // each heard span must start within one second of them.
    const std::vector<bench::KeyedSpan> keyed = bench::KeyedSpans(
        { bench::KeyedGroups(Records(2)[0]), bench::KeyedGroups(Records(2)[1]) },
        [] {
            bench::BeaconOptions options;
            options.sampleRate = 8000;
            options.leadSeconds = 2;
            return options;
        }());
    for (int i = 0; i < 2; ++i) {
        // Span numbers are 1-based, matching the frame numbers.
        QCOMPARE(view->Spans()[i].number, i + 1);
        QCOMPARE(view->Spans()[i].satellite, 1); // BJ1SB: XW-2A, coloured as in the chart
        QVERIFY(std::abs(view->Spans()[i].startSeconds - keyed[static_cast<std::size_t>(i)].startSeconds) < 1);
        QVERIFY(!view->SpanRect(i).isEmpty());
    }
    // The second record's span shows frame 2 in the main window.
    QCOMPARE(m_window->Navigator()->Text4()->text(), QStringLiteral("#1 / 2"));
    // Clicking the second span's centre moves the main window to frame 2.
    QTest::mouseClick(view, Qt::LeftButton, {}, view->SpanRect(1).center());
    QCOMPARE(m_window->Navigator()->Text4()->text(), QStringLiteral("#2 / 2"));
}

void HearingTest::cancelledOrFailedRecordingChangesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("status"); // how the status line begins afterwards
    QTest::addColumn<bool>("cancel");
    // The cancelled row uses the good pass; the other two name files that the test itself creates
    // in m_dir.
    QTest::newRow("cancelled") << m_pass << "untouched" << true;
    QTest::newRow("nothing heard") << "noise.wav" << "Nothing heard in noise.wav: " << false;
    QTest::newRow("not audio") << "broken.wav" << "Could not read broken.wav: " << false;
}

void HearingTest::cancelledOrFailedRecordingChangesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, status);
    QFETCH(bool, cancel);
    const QString noise = m_dir.filePath(QStringLiteral("noise.wav"));
    // Both files are made once, by whichever row runs first; later rows reuse them.
    if (!QFile::exists(noise)) {
        // No records, 0 dB and 60 s of lead: a minute of signal in which nothing can be heard.
        WriteWav(noise, Beacon({}, 0, 60));
        QFile broken(m_dir.filePath(QStringLiteral("broken.wav")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // The file begins with "RIFF" but holds nothing else a sound file has.
        broken.write("RIFF, but nothing a sound file holds");
    }

    const QString before = QString::fromStdString(Records(1, 7).front());
    m_window->Text3()->setPlainText(before);
    // Setting a known message lets the cancelled row prove that the status line was left alone.
    m_window->Label2()->ShowMessage(QStringLiteral("untouched"));
    // QDir::filePath leaves an absolute path such as m_pass unchanged and resolves the bare names
    // against m_dir.
    OpenRecording(QDir(m_dir.path()).filePath(file));
    if (cancel) {
        // Looked up without waiting, so the progress dialog must already be showing by the time
        // OpenRecording returns.
        QProgressDialog *progress = m_window->findChild<QProgressDialog *>();
        QVERIFY(progress && progress->isVisible());
        QPushButton *button = progress->findChild<QPushButton *>();
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), 60000);
    QTRY_VERIFY(!m_window->findChild<QProgressDialog *>());

    QCOMPARE(m_window->Text3()->toPlainText(), before);
    // QCOMPARE needs both sides of the same type, hence qint16; the single frame is the record
    // pasted before.
    QCOMPARE(m_window->Store().FrameCount(), qint16(1));
    const QString said = m_window->Label2()->Message();
    QVERIFY2(said.startsWith(status), qPrintable(said));
    if (!cancel)
        QVERIFY2(said.size() > status.size(), qPrintable(said)); // the reason is given
    QVERIFY(m_window->Hearing()->OpenRecordingAction()->isEnabled());
    // A recording that was heard, even with nothing in it, can be looked at.
    QCOMPARE(m_window->Hearing()->RecordingAction()->isEnabled(), file == QStringLiteral("noise.wav"));
}

void HearingTest::liveStreamAppendsEachRecordAsItIsHeard()
{
    shell::Hearing *hearing = m_window->Hearing();
    BeaconStream stream;
    // The stream lives on this test's stack; listening is stopped before the test ends.
    hearing->ListenTo(&stream, StreamFormat(), QStringLiteral("the test beacon"));
    QVERIFY(hearing->ListenLiveAction()->isChecked());
    QVERIFY(m_window->Label2()->Message().startsWith(QStringLiteral("Listening to the test beacon")));
    // The recording window is opened before any audio arrives, so the test can watch its spans
    // appear.
    hearing->RecordingAction()->trigger();
    presentation::WaterfallView *view = hearing->Recording()->View();

    // The first record arrives while the second has not been sent yet: after it, only as much
    // of the pause as the listener needs to be sure it has ended.
    const std::vector<std::string> records = Records(2, 30);
    stream.Arrive(Beacon({ records[0] }, 6, 3));
    // At most 40 pauses of 2.5 s each, 100 s of pause audio in all, are fed until the first frame
    // appears. Each round waits until the previous audio has been delivered or the frame has
    // arrived.
    for (int pauses = 0; m_window->Store().FrameCount() == 0 && pauses < 40; ++pauses) {
        QTRY_VERIFY_WITH_TIMEOUT(stream.Drained() || m_window->Store().FrameCount() > 0, 60000);
        stream.Arrive(Beacon({}, 6, 2.5));
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Store().FrameCount() == 1, 60000);
    // Dated by the clock: a timestamp line, then the record.
    const QStringList lines = m_window->Text3()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(decoding::ReadTimestampLine(lines[0].toStdString()).has_value(), qPrintable(lines[0]));
    QCOMPARE(WithoutSpaces(lines[1]), QString::fromStdString(records[0]));
    QTRY_COMPARE(view->Spans().size(), 1);
    // With one record the status uses the singular "record".
    QVERIFY(m_window->Label2()->Message().startsWith(QStringLiteral("Listening: 1 record from the test beacon")));

    // The second comes as the stream goes on, the waterfall following.
    stream.Arrive(Beacon({ records[1] }, 6, 3));
    // The second record is fully delivered but has no pause after it, so the waterfall still shows
    // a single span.
    QTRY_VERIFY(stream.Drained());
    QVERIFY(view->Spans().size() == 1);

    // A second click stops at once; what the listener still held is heard then, off the
    // window's thread.
    hearing->ListenLiveAction()->trigger();
    // The action stops listening at once, before the held audio has been heard.
    QVERIFY(!hearing->IsListening());
    QVERIFY(!hearing->ListenLiveAction()->isChecked());
    // The second record comes only after the stop, from the audio the listener was still holding.
    QTRY_COMPARE_WITH_TIMEOUT(m_window->Store().FrameCount(), qint16(2), 60000);
    QTRY_COMPARE(view->Spans().size(), 2);
    QVERIFY(view->SpanRect(1).isValid());
    QTRY_VERIFY2(m_window->Label2()->Message().startsWith(QStringLiteral("2 records from the test beacon")),
        qPrintable(m_window->Label2()->Message()));
    // Audio arriving after the stop is not heard: the count stays at 2.
    stream.Arrive(Beacon({ records[0] }, 6, 3));
    QTRY_VERIFY(stream.Drained());
    QCOMPARE(m_window->Store().FrameCount(), qint16(2));
}

QString HearingTest::LongPass(int count)
{
    // Cached by count in m_dir, so long12.wav is synthesized once and shared by the two tests that
    // use it.
    const QString path = m_dir.filePath(QStringLiteral("long%1.wav").arg(count));
    if (!QFile::exists(path))
        WriteWav(path, Beacon(Records(count), 6));
    return path;
}

void HearingTest::recordsStreamWhileTheWindowStaysUsable()
{
    // One thread, so the records come in the order heard, one by one.
    m_window->Hearing()->SetWorkers(1);
    const QString pass = LongPass(12);
    OpenRecording(pass);
    QProgressDialog *progress = m_window->findChild<QProgressDialog *>();
    QVERIFY(progress && progress->isVisible());
    // The progress dialog is not modal, so the window still takes input while the file is being
    // heard.
    QVERIFY(!progress->isModal());

    // Frames arrive while the rest is still being heard.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->Store().FrameCount() >= 2, 60000);
    QVERIFY(m_window->Hearing()->IsHearingFile());
    const int early = m_window->Store().FrameCount();
    // Fewer than all twelve frames so far shows that frames arrive before hearing ends.
    QVERIFY(early < 12);
    // The navigator steps and the chart follows meanwhile.
    QScrollBar *scrollBar = m_window->Navigator()->HScroll1();
    scrollBar->setFocus();
    QTest::keyClick(scrollBar, Qt::Key_Right);
    // One Right key press moves the navigator from frame 1 to frame 2 while hearing goes on.
    QCOMPARE(scrollBar->value(), 2);
    QVERIFY(m_window->Navigator()->Text4()->text().startsWith(QStringLiteral("#2 / ")));
    QVERIFY(m_window->Label2()->Message().startsWith(QStringLiteral("Listening: ")));

    // Cancel stops hearing; what was heard stays and nothing more comes.
    QPushButton *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Cancel stops hearing at once, not after the threads finish.
    QVERIFY(!m_window->Hearing()->IsHearingFile());
    const int kept = m_window->Store().FrameCount();
    QVERIFY(kept >= early);
    QTRY_VERIFY_WITH_TIMEOUT(Idle(), 60000);
    // A short wait after Idle() confirms that no late frame is still on its way.
    QTest::qWait(200);
    QCOMPARE(m_window->Store().FrameCount(), kept);
    QVERIFY2(m_window->Label2()->Message().startsWith(
                 QStringLiteral("Stopped listening: %1 record").arg(kept)),
        qPrintable(m_window->Label2()->Message()));
    QVERIFY(m_window->Hearing()->OpenRecordingAction()->isEnabled());
}

void HearingTest::cutRecordingKeepsWhatCameBeforeTheCut()
{
    // Four records, the file cut in the third: the header still announces all of it.
    const std::vector<std::string> records = Records(4, 40);
    const QString path = m_dir.filePath(QStringLiteral("cut.wav"));
    WriteWav(path, Beacon(records, 6));
    bench::BeaconOptions options;
    options.sampleRate = 8000;
    options.leadSeconds = 2;
    std::vector<std::string> keyed;
    for (const std::string &record : records)
        keyed.push_back(bench::KeyedGroups(record));
    const std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(keyed, options);
    // The midpoint of the third record's span, so only the first two records survive whole.
    const double cutAt = (spans[2].startSeconds + spans[2].endSeconds) / 2;
    // Keeps a 44-byte header plus two bytes per sample up to the cut: a cut at 30 s keeps 44 +
    // 240000 × 2 = 480044 bytes.
    QVERIFY(QFile::resize(path, 44 + static_cast<qint64>(cutAt * 8000) * 2));

    OpenRecording(path);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Hearing()->IsHearingFile(), 60000);
    QCOMPARE(m_window->Store().FrameCount(), qint16(2));
    const QStringList lines = m_window->Text3()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(WithoutSpaces(lines[i]), QString::fromStdString(records[static_cast<std::size_t>(i)]));
    const QString status = m_window->Label2()->Message();
    QVERIFY2(status.startsWith(QStringLiteral("2 records from cut.wav")), qPrintable(status));
    QVERIFY2(status.contains(QStringLiteral("the file was cut")), qPrintable(status));
}

void HearingTest::satnogsRecordingDatesEveryFrame()
{
    // The recording's start time is carried in the file name, and hearing dates each record from
    // it.
    const QString path = m_dir.filePath(QStringLiteral("satnogs_9284942_2026-12-13T14-03-00.wav"));
    QVERIFY(QFile::copy(m_pass, path));
    OpenRecording(path);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Hearing()->IsHearingFile(), 60000);
    QCOMPARE(m_window->Store().FrameCount(), qint16(2));

    // Each record after the line that dates it: the recording's start plus the record's offset.
    const QStringList lines = m_window->Text3()->toPlainText().split(QLatin1Char('\n'));
    // Each of the two records follows its own timestamp line: four lines in all.
    QCOMPARE(lines.size(), 4);
    const decoding::UtcMillis start = *decoding::ReadUtc("2026-12-13T14:03:00Z");
    std::vector<decoding::UtcMillis> times;
    for (int i = 0; i < 2; ++i) {
        const std::optional<decoding::UtcMillis> time = decoding::ReadTimestampLine(lines[2 * i].toStdString());
        QVERIFY2(time.has_value(), qPrintable(lines[2 * i]));
        // Each time must fall after the start and within 200 s of it, the span this short pass
        // covers.
        QVERIFY(*time > start && *time < start + 200'000);
        QCOMPARE(WithoutSpaces(lines[2 * i + 1]), QString::fromStdString(Records(2)[static_cast<std::size_t>(i)]));
        times.push_back(*time);
    }
    QVERIFY(times[1] > times[0]);

    // Shown under the satellite's name, for the frame on show.
    QCOMPARE(m_window->FrameTime()->text(), shell::FrameTimeText(times[0]));
    QVERIFY(m_window->FrameTime()->text().startsWith(QStringLiteral("2026-12-13 14:0")));
    // Moving the navigator to frame 2 moves the time label with it.
    m_window->Navigator()->HScroll1()->setValue(2);
    QCOMPARE(m_window->FrameTime()->text(), shell::FrameTimeText(times[1]));

    // Carried by Copy Frame and by the CSV.
    m_window->Exchange()->CopyFrameAction()->trigger();
    const QString copied = QApplication::clipboard()->text();
    // The first line copied ends with the frame's time.
    QVERIFY2(copied.section(QLatin1Char('\n'), 0, 0).endsWith(shell::FrameTimeText(times[1])), qPrintable(copied));
    const QString csvPath = m_dir.filePath(QStringLiteral("dated.csv"));
    m_window->Exchange()->SaveCsv(csvPath);
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(csv.readAll());
    // The CSV header names a time_utc column, and each heard time appears as UtcText writes it.
    QVERIFY2(saved.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("time_utc")), qPrintable(saved));
    for (const decoding::UtcMillis time : times)
        QVERIFY2(saved.contains(QString::fromStdString(decoding::UtcText(time))), qPrintable(saved));

    // Text without timestamp lines has no time to show.
    m_window->Text3()->setPlainText(QString::fromStdString(Records(1).front()));
    // With no timestamp line in the box, the time label goes blank.
    QCOMPARE(m_window->FrameTime()->text(), QString());
}

void HearingTest::heardRecordsAreKeptUnderTheirRecording()
{
    // Kept with the recording's name, time and doubts, and not a second time from the paste box.
    const QString name = QStringLiteral("satnogs_9284942_2026-12-13T14-05-00.wav");
    const QString path = m_dir.filePath(name);
    QVERIFY(QFile::copy(m_pass, path));
    const QString db = m_dir.filePath(QStringLiteral("heard.sqlite"));
    shell::StartSettings settings;
    settings.archive = true;
    settings.archiveFile = db;
    // Replaces the window built by init with one that archives to a file in m_dir; the old window
    // is destroyed by the assignment.
    m_window = std::make_unique<Form1>(settings);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    OpenRecording(path);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Hearing()->IsHearingFile(), 60000);
    QCOMPARE(m_window->Store().FrameCount(), qint16(2));
    // Sync comes before the archive is read back through a separate read-only handle.
    m_window->Keeper()->Sync();
    const std::vector<archive::StoredFrame> frames
        = archive::Archive(db.toStdString(), archive::Archive::Mode::ReadOnly).ReadFrames({});
    QCOMPARE(frames.size(), std::size_t(2));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        QCOMPARE(QString::fromStdString(frames[i].source), name);
        // Store().FrameTime takes 1-based frame numbers, while the archived frames are indexed
        // from 0.
        QCOMPARE(m_window->Store().FrameTime(static_cast<int>(i) + 1), frames[i].time);
        QCOMPARE(frames[i].certainty.size(), std::size_t(92));
        // The record is stored unspaced, exactly as synthesized, rather than in the spaced groups
        // of the paste box.
        QCOMPARE(frames[i].text, Records(2)[i]);
    }
}

void HearingTest::stretchesOnTwoThreadsHearEachRecordOnce()
{
    // Long enough to be cut in two: the records in the overlap are given once, in order.
    m_window->Hearing()->SetWorkers(2);
    OpenRecording(LongPass(12));
    // Twice the usual limit, since twelve records take longer to hear.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->Hearing()->IsHearingFile(), 120000);
    const QStringList lines = m_window->Text3()->toPlainText().split(QLatin1Char('\n'));
    const std::vector<std::string> sent = Records(12);
    QCOMPARE(lines.size(), 12);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(WithoutSpaces(lines[i]), QString::fromStdString(sent[static_cast<std::size_t>(i)]));
    QVERIFY2(m_window->Label2()->Message().startsWith(QStringLiteral("12 records from long12.wav")),
        qPrintable(m_window->Label2()->Message()));
}

void HearingTest::refusedLiveFormatIsReported_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("sampleFormat");
    // One row lacks a sample format and the other gives a rate of zero; the hearing part must
    // refuse both.
    QTest::newRow("no sample format") << 8000 << int(QAudioFormat::Unknown);
    QTest::newRow("no rate") << 0 << int(QAudioFormat::Int16);
}

void HearingTest::refusedLiveFormatIsReported()
{
    QFETCH(int, rate);
    QFETCH(int, sampleFormat);
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(1);
    format.setSampleFormat(static_cast<QAudioFormat::SampleFormat>(sampleFormat));
    BeaconStream stream;
    shell::Hearing *hearing = m_window->Hearing();
    // A refused format leaves nothing started: ListenTo returns false and the action stays
    // unchecked.
    QVERIFY(!hearing->ListenTo(&stream, format, QStringLiteral("the odd input")));
    QVERIFY(!hearing->IsListening());
    QVERIFY(!hearing->ListenLiveAction()->isChecked());
    QVERIFY2(m_window->Label2()->Message().startsWith(QStringLiteral("Cannot hear the odd input: ")),
        qPrintable(m_window->Label2()->Message()));
    // The window goes on: a recording can be opened.
    QVERIFY(hearing->OpenRecordingAction()->isEnabled());
}

void HearingTest::sampleRingStaysBounded()
{
    // A ring that holds at most four samples.
    shell::SampleRing ring(4);
    const std::vector<float> first { 1, 2, 3 };
    const std::vector<float> second { 4, 5, 6 };
    ring.Push(first);
    // Six samples into room for four: the two oldest, 1 and 2, are dropped.
    ring.Push(second);
    // The oldest make room: the latest four wait, in order.
    QCOMPARE(ring.Dropped(), std::size_t(2));
    QCOMPARE(ring.Room(), std::size_t(0));
    // A zero timeout takes whatever is waiting without blocking, and emptying the ring frees all
    // four places.
    QCOMPARE(ring.Take(std::chrono::milliseconds(0)), (std::vector<float> { 3, 4, 5, 6 }));
    QCOMPARE(ring.Room(), std::size_t(4));

    // A taker waiting for samples is woken by the close; the last samples are kept whole.
    std::thread closer([&ring] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::vector<float> last { 7, 8, 9, 10, 11, 12 };
        // Close hands over six samples, more than the ring holds, and none are dropped.
        ring.Close(last);
    });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ring.Take(std::chrono::milliseconds(20000)), (std::vector<float> { 7, 8, 9, 10, 11, 12 }));
    // Returning well inside the 20 s timeout shows that the close woke the waiting taker.
    QVERIFY(timer.elapsed() < 10000);
    closer.join();
    QVERIFY(ring.Drained());
    ring.Push(first);
    // After the close, pushed samples are no longer taken.
    QVERIFY(ring.Take(std::chrono::milliseconds(0)).empty());
}

void HearingTest::closingWhileListeningReturnsPromptly_data()
{
    QTest::addColumn<bool>("stalled");
    // In the stalled row no audio ever arrives; in the busy row three records have been delivered
    // and are being heard.
    QTest::newRow("input stalled") << true;
    QTest::newRow("listener busy") << false;
}

void HearingTest::closingWhileListeningReturnsPromptly()
{
    QFETCH(bool, stalled);
    BeaconStream stream;
    QVERIFY(m_window->Hearing()->ListenTo(&stream, StreamFormat(), QStringLiteral("the test beacon")));
    if (!stalled) {
        stream.Arrive(Beacon(Records(3), 6));
        QTRY_VERIFY(stream.Drained());
    }
    // Only a hang is caught: the bound is far above the second it takes.
    QElapsedTimer timer;
    timer.start();
    // The window is destroyed while it is still listening.
    m_window.reset();
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
}

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(HearingTest)
#include "hearing_test.moc"
