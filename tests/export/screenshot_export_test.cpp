/*
 * Tests the screenshot export end to end on a real window. TestWindow routes every status report
 * into a label, and each test points the export at a temporary image folder and a converter
 * folder, calls TakeScreenshot, then checks the bitmap path carried by the first argument of
 * finished, the status text and the files left behind. Fake converters are shell scripts written
 * into temporary folders; the recording one leaves its arguments beside itself so the exact
 * argument list can be compared. Changes to PATH, the working folder and the file-size limit are
 * undone by scope guards or destructors, so tests do not affect one another.
 */
#include "export/screenshot_export.h"

#include "export/converter.h"
#include "export/screenshot_texts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

namespace {

// A main window with a menu bar over a red client area of 120 × 90 pixels, and an export of it
// whose reports land in a status label.
class TestWindow : public QMainWindow
{
public:
    // The menu bar lets the capture test show that the menu is left out. The client has a fixed
    // size of 120 × 90, and the status label sits in its 10 × 10 bottom-left corner, away from the
    // pixels the tests sample at (0, 0) and (5, 5).
    TestWindow()
    {
        menuBar()->addMenu("File");
        auto *client = new QWidget;
        client->setFixedSize(120, 90);
        client->setAutoFillBackground(true);
        QPalette red = client->palette();
        red.setColor(QPalette::Window, QColor(200, 0, 0));
        client->setPalette(red);
        status = new QLabel(client);
        status->setGeometry(0, 80, 10, 10);
        setCentralWidget(client);
        // The last status sent is what window.status->text() returns, which is how the tests read
        // the export's reports.
        QObject::connect(
            &screenshot, &exporting::ScreenshotExport::statusChanged, status, &QLabel::setText);
    }

    // The label is owned by the client widget through its parent; it is assigned in the
    // constructor body, after screenshot below has been built.
    QLabel *status;
    // The colour given here becomes the converter's transparent colour:
    // passesHostilePathAsOneArgument expects "-transpcolor 240 240 240".
    exporting::ScreenshotExport screenshot { this, QColor(240, 240, 240) };
};

// An executable "nconvert" in "folder" with the given text.
bool WriteFakeConverter(const QString &folder, const QByteArray &text)
{
    // Fails if the file cannot be opened or is written only in part. Adding owner execute
    // permission to the existing bits lets the process start the script.
    QFile file(folder + "/nconvert");
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A converter that writes its arguments, each ended by NUL, to "<itself>.argv".
const QByteArray kRecordingConverter = "#!/bin/sh\nprintf '%s\\0' \"$@\" >\"$0.argv\"\n";

// Every argument, including the last, is followed by a NUL, so split() yields one trailing empty
// element, which removeLast() drops; an empty argument in the middle stays as an empty string. If
// the converter never ran, the one-sentence list compares unequal to any expected list, and the
// failure message shows it.
QStringList RecordedArguments(const QString &converterFolder)
{
    QFile file(converterFolder + "/nconvert.argv");
    if (!file.open(QIODevice::ReadOnly))
        return { "no arguments recorded" };
    QStringList arguments;
    for (const QByteArray &argument : file.readAll().split('\0'))
        arguments << QString::fromUtf8(argument);
    arguments.removeLast(); // after the last NUL
    return arguments;
}

// Files grow no larger than "bytes" while it lives; a write beyond fails with EFBIG, as on a
// full disk, instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored before the soft limit is lowered; otherwise the first oversized write
    // would kill the test process instead of failing with EFBIG. The hard limit is kept from the
    // saved values.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit before the handler, so no write under the lowered limit can meet the
    // default signal action.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved {};
    void (*m_handler)(int) = nullptr;
};

} // namespace

class ScreenshotExportTest : public QObject
{
    Q_OBJECT

private slots:
    void capturesClientAreaBelowMenuBar();
    void convertsWithConverterFound();
    void reportsMissingConverter_data();
    void reportsMissingConverter();
    void reportsFailedConversion();
    void reportsBitmapThatCannotBeSaved_data();
    void reportsBitmapThatCannotBeSaved();
    void makesTheDefaultFolderWithTheFirstScreenshot();
    void reportsFolderThatTakesNoFile_data();
    void reportsFolderThatTakesNoFile();
    void reportsFullDisk();
    void passesHostilePathAsOneArgument_data();
    void passesHostilePathAsOneArgument();
};

// The capture is 4 pixels smaller than the client in each direction: 120 × 90 gives 116 × 86, and
// a plain widget of 50 × 40 gives 46 × 36. At a width of 4 nothing is left, so the image is null.
void ScreenshotExportTest::capturesClientAreaBelowMenuBar()
{
    TestWindow window;
    const QImage image = exporting::CaptureClientArea(&window);
    QCOMPARE(image.size(), QSize(116, 86));
    QCOMPARE(image.pixelColor(0, 0), QColor(200, 0, 0)); // not the menu bar

    QWidget plain;
    plain.resize(50, 40);
    QCOMPARE(exporting::CaptureClientArea(&plain).size(), QSize(46, 36));
    plain.resize(4, 40);
    QVERIFY(exporting::CaptureClientArea(&plain).isNull());
}

// Uses the real converter from NCONVERT_FOLDER. The bitmap is saved and reported before
// TakeScreenshot returns, and the conversion finishes later, which is why finished is still empty
// at that point.
void ScreenshotExportTest::convertsWithConverterFound()
{
    QTemporaryDir folder;
    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(folder.path() + "/");
    screenshot.setConverterFolder(NCONVERT_FOLDER);
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);

    screenshot.TakeScreenshot();
    QVERIFY(finished.isEmpty()); // the converter is still at work: the click did not wait
    QVERIFY(window.status->text().endsWith(".bmp saved"));
    QVERIFY(finished.wait(30000));

    // The PNG path is derived from the bitmap path. The "-D" option makes the converter delete the
    // bitmap once it has succeeded.
    const QString firstBitmap = finished.takeFirst().first().toString();
    const QString png = exporting::PngPath(firstBitmap);
    QVERIFY(firstBitmap.startsWith(folder.path() + "/xw2_"));
    QCOMPARE(window.status->text(), png + " converted and saved");
    QVERIFY(!QFile::exists(firstBitmap)); // -D
    const QImage picture(png);
    QCOMPARE(picture.size(), QSize(116, 86));
    QCOMPARE(picture.pixelColor(5, 5), QColor(200, 0, 0));

    // A second screenshot of the day keeps the first.
    screenshot.TakeScreenshot();
    QVERIFY(finished.wait(30000));
    const QString secondBitmap = finished.takeFirst().first().toString();
    // chopped(4) removes ".bmp", so the second shot of the day is the first name with "_2"
    // inserted before the extension.
    QCOMPARE(secondBitmap, firstBitmap.chopped(4) + "_2.bmp");
    QVERIFY(QFile::exists(png));
    QVERIFY(QFile::exists(exporting::PngPath(secondBitmap)));
}

void ScreenshotExportTest::reportsMissingConverter_data()
{
    // An empty text means that no converter file is written at all; "not a program" becomes an
    // executable file that cannot be started.
    QTest::addColumn<QByteArray>("converterText");

    QTest::newRow("no converter beside the program or on the PATH") << QByteArray();
    QTest::newRow("converter that the system cannot start") << QByteArray("not a program\n");
}

void ScreenshotExportTest::reportsMissingConverter()
{
    QFETCH(QByteArray, converterText);

    QTemporaryDir shots;
    QTemporaryDir converterFolder;
    if (!converterText.isEmpty())
        QVERIFY(WriteFakeConverter(converterFolder.path(), converterText));
    const QByteArray path = qgetenv("PATH");
    // PATH is narrowed to the empty converter folder so that a converter installed elsewhere
    // cannot be found. The scope guard restores it even when a QVERIFY returns early.
    qputenv("PATH", converterFolder.path().toLocal8Bit());
    auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(shots.path() + "/");
    screenshot.setConverterFolder(converterFolder.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);

    QSignalSpy missing(&screenshot, &exporting::ScreenshotExport::converterMissing);
    screenshot.TakeScreenshot();
    // When the converter cannot start, finished may already have been emitted inside
    // TakeScreenshot, so the count is checked before waiting. The status then reports only the
    // saved bitmap, and that bitmap must be a valid BMP.
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    QCOMPARE(missing.count(), 1);
    const QString bitmap = finished.first().first().toString();
    QCOMPARE(window.status->text(), bitmap + " saved");
    QVERIFY(!QImage(bitmap, "BMP").isNull());
}

// The fake converter writes one line to stderr and exits with 1. The status text must append that
// line and the exit code, and the bitmap must stay.
void ScreenshotExportTest::reportsFailedConversion()
{
    QTemporaryDir shots;
    QTemporaryDir converterFolder;
    QVERIFY(WriteFakeConverter(
        converterFolder.path(), "#!/bin/sh\necho \"nconvert: disk on fire\" >&2\nexit 1\n"));

    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(shots.path() + "/");
    screenshot.setConverterFolder(converterFolder.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);

    screenshot.TakeScreenshot();
    QVERIFY(finished.wait(30000));
    const QString bitmap = finished.first().first().toString();
    QCOMPARE(window.status->text(),
        bitmap + " saved, conversion to PNG failed: nconvert: disk on fire (exit code 1)");
    QVERIFY(QFile::exists(bitmap));
}

void ScreenshotExportTest::reportsBitmapThatCannotBeSaved_data()
{
    // Each path is appended to a temporary folder that holds a plain file named "file". The error
    // column is the errno whose wording, from qt_error_string, must appear in the status.
    QTest::addColumn<QString>("imagePathBelowTemp"); // below a folder holding one file, "file"
    QTest::addColumn<bool>("makeFolder");
    QTest::addColumn<int>("error"); // the system's reason, as Qt words it in the user's language

    QTest::newRow("missing folder") << "/missing/" << false << ENOENT;
    QTest::newRow("a file in place of the folder") << "/file/" << false << ENOTDIR;
    QTest::newRow("a file in place of a folder to make") << "/file/shots/" << true << ENOTDIR;
}

// The save fails before any conversion, so finished has already been emitted once TakeScreenshot
// returns, with no wait. Because the wording of the reason depends on the user's language, the
// test uses contains() rather than an exact comparison. The fake converter creates "nconvert.ran"
// if it is started; the file must not exist.
void ScreenshotExportTest::reportsBitmapThatCannotBeSaved()
{
    QFETCH(QString, imagePathBelowTemp);
    QFETCH(bool, makeFolder);
    QFETCH(int, error);
    const QString reason = qt_error_string(error);

    QTemporaryDir folder;
    QFile file(folder.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A converter that would leave a trace if it ran.
    QVERIFY(WriteFakeConverter(folder.path(), "#!/bin/sh\ntouch \"$0.ran\"\n"));

    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(folder.path() + imagePathBelowTemp);
    screenshot.setMakeFolder(makeFolder);
    screenshot.setConverterFolder(folder.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);

    screenshot.TakeScreenshot();
    QCOMPARE(finished.count(), 1);
    const QString bitmap = finished.first().first().toString();
    QVERIFY(bitmap.startsWith(folder.path() + imagePathBelowTemp + "xw2_"));
    QVERIFY2(window.status->text().startsWith(bitmap + " not saved: "),
        qPrintable(window.status->text()));
    QVERIFY2(window.status->text().contains(reason), qPrintable(window.status->text()));
    QVERIFY(!QFile::exists(folder.filePath("nconvert.ran")));
}

// The folder "Pictures/XW-2/" does not exist beforehand; with setMakeFolder(true) it is created
// for the first shot. The last recorded converter argument must be the bitmap path.
void ScreenshotExportTest::makesTheDefaultFolderWithTheFirstScreenshot()
{
    QTemporaryDir home;
    QVERIFY(WriteFakeConverter(home.path(), kRecordingConverter));
    const QString pictures = home.filePath("Pictures/XW-2/");
    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(pictures);
    screenshot.setMakeFolder(true);
    screenshot.setConverterFolder(home.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);
    QSignalSpy status(&screenshot, &exporting::ScreenshotExport::statusChanged);
    QVERIFY(!QFileInfo::exists(home.filePath("Pictures")));

    screenshot.TakeScreenshot();
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    const QString bitmap = finished.first().first().toString();
    QVERIFY(bitmap.startsWith(pictures + "xw2_"));
    QVERIFY(QFileInfo::exists(bitmap));
    QCOMPARE(RecordedArguments(home.path()).last(), bitmap);
    // The status line names the folder made, the first time only.
    const QString made = QStringLiteral(" (folder %1 made)").arg(home.filePath("Pictures/XW-2"));
    const QString saved = status.first().first().toString();
    QVERIFY2(saved == bitmap + " saved" + made, qPrintable(saved));
    status.clear();
    screenshot.TakeScreenshot();
    QVERIFY(finished.count() == 2 || finished.wait(30000));
    QVERIFY2(!status.first().first().toString().contains(" made)"),
        qPrintable(status.first().first().toString()));
}

void ScreenshotExportTest::reportsFolderThatTakesNoFile_data()
{
    QTest::addColumn<QString>("imagePath");

    // Both rows must fail on save: "/sys/" refuses new files even for root, and a path with a NUL
    // inside cannot be passed to the system.
    QTest::newRow("folder that not even root may write to") << "/sys/";
    QTest::newRow("NUL inside the path") << QString("/tmp/a") + QChar(0) + "b/";
}

// Nothing is written, the converter does not run, and the status line says why.
void ScreenshotExportTest::reportsFolderThatTakesNoFile()
{
    QFETCH(QString, imagePath);

    QTemporaryDir converterFolder;
    QVERIFY(WriteFakeConverter(converterFolder.path(), kRecordingConverter));
    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(imagePath);
    screenshot.setConverterFolder(converterFolder.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);

    screenshot.TakeScreenshot();
    // The failure is reported within TakeScreenshot. A missing argv file shows that the recording
    // converter never started.
    QCOMPARE(finished.count(), 1);
    const QString bitmap = finished.first().first().toString();
    QVERIFY2(window.status->text().startsWith(bitmap + " not saved: "),
        qPrintable(window.status->text()));
    QVERIFY(!QFile::exists(converterFolder.filePath("nconvert.argv")));
}

void ScreenshotExportTest::reportsFullDisk()
{
    QTemporaryDir folder;
    QVERIFY(WriteFakeConverter(folder.path(), kRecordingConverter));
    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(folder.path() + "/");
    screenshot.setConverterFolder(folder.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);
    {
        // The bitmap of 116 × 86 pixels needs some 40 KB.
        const FileSizeLimit full(4096);
        screenshot.TakeScreenshot();
    }
    QCOMPARE(finished.count(), 1);
    const QString bitmap = finished.first().first().toString();
    QVERIFY2(window.status->text().startsWith(bitmap + " not saved: " + qt_error_string(EFBIG)),
        qPrintable(window.status->text()));
    // No bitmap cut short, and no converter started on one.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { "nconvert" });
}

void ScreenshotExportTest::passesHostilePathAsOneArgument_data()
{
    // In the first row the folder and both paths are the same shell text. In the second, a
    // relative folder starting with a dash becomes "./-shots/" in the converter's argument, so
    // that it cannot be read as an option.
    QTest::addColumn<QString>("folder"); // made inside the working folder
    QTest::addColumn<QString>("imagePrefix"); // "<working folder>/" goes before it
    QTest::addColumn<QString>("converterFile"); // the same, in the converter's arguments

    const QString shellText = "my shots; touch ran; $(touch ran) `touch ran` \"q\" 'r' & | >x";
    QTest::newRow("blanks, quotes and shell characters") << shellText << "/" + shellText + "/"
                                                         << "/" + shellText + "/";
    QTest::newRow("relative path beginning with a dash") << "-shots"
                                                         << "-shots/"
                                                         << "./-shots/";
}

// The converter gets its options and exactly one path, the bitmap, and nothing else runs.
void ScreenshotExportTest::passesHostilePathAsOneArgument()
{
    QFETCH(QString, folder);
    QFETCH(QString, imagePrefix);
    QFETCH(QString, converterFile);

    QTemporaryDir work;
    QTemporaryDir converterFolder;
    QVERIFY(QDir(work.path()).mkdir(folder));
    QVERIFY(WriteFakeConverter(converterFolder.path(), kRecordingConverter));
    // A relative image path is taken from the working folder, as the program would.
    const QString saved = QDir::currentPath();
    // Relative image paths resolve against the working folder, so the test moves into the
    // temporary folder and its guard moves back.
    QVERIFY(QDir::setCurrent(work.path()));
    auto restore = qScopeGuard([&saved] { QDir::setCurrent(saved); });
    // Only absolute rows get the working folder prefixed, so the image path and the expected
    // argument stay relative for the dash row.
    const QString base = imagePrefix.startsWith(u'/') ? work.path() : QString();

    TestWindow window;
    exporting::ScreenshotExport &screenshot = window.screenshot;
    screenshot.setImagePath(base + imagePrefix);
    screenshot.setConverterFolder(converterFolder.path());
    QSignalSpy finished(&screenshot, &exporting::ScreenshotExport::finished);

    screenshot.TakeScreenshot();
    QVERIFY(finished.wait(30000));
    const QString bitmap = finished.first().first().toString();
    QCOMPARE(QFileInfo(bitmap).absolutePath(), QDir(work.path()).filePath(folder));
    QVERIFY(QFile::exists(bitmap));
    const QStringList expected { "-out", "png", "-transpcolor", "240", "240", "240", "-colors",
        "256", "-quiet", "-D", base + converterFile + QFileInfo(bitmap).fileName() };
    QCOMPARE(RecordedArguments(converterFolder.path()), expected);
    // If a shell had interpreted the path, "touch ran" or ">x" would have created files in the
    // working folder; it must stay empty. The converter folder may hold only the script and the
    // argv file it wrote.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(converterFolder.path()).entryList(QDir::Files),
        QStringList({ "nconvert", "nconvert.argv" }));
}

// QTEST_MAIN creates a QApplication, which the widgets here require.
QTEST_MAIN(ScreenshotExportTest)
#include "screenshot_export_test.moc"
