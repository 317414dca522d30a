/*
 * These tests cover the image converter. ParseConverterArguments and PngPath are checked directly,
 * while the other slots use RunConverter to run the built program at NCONVERT_PATH on bitmaps
 * written into temporary folders. Each data-driven slot pairs a _data function that adds QTest
 * rows with a test function that fetches the same columns by name. The runs check colour reduction
 * with a transparent key colour, removal of the source only with -D and only when the PNG was
 * written, paths full of shell characters, progress output, and the error text and exit code on
 * bad input.
 */
#include "export/converter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <csignal>

namespace {

// exitCode stays -1 when the process does not finish normally, so every check on it then fails.
struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs the built converter; with "fileSizeLimit" its files grow no larger than that many bytes,
// and a write beyond fails with EFBIG, as on a full disk.
Run RunConverter(const QStringList &arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    QProcess process;
    if (fileSizeLimit != RLIM_INFINITY) {
        // The modifier runs in the child before the converter starts. Ignoring SIGXFSZ turns a
        // write past the limit into an EFBIG error instead of killing the process, and setting
        // both the soft and hard limit keeps the child from raising it.
        process.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit { fileSizeLimit, fileSizeLimit };
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    // The arguments go to the program as a list, not through a shell, so each stays one argument
    // whatever characters it holds.
    process.start(QStringLiteral(NCONVERT_PATH), arguments);
    Run run;
    // waitForFinished gives up after its default timeout, and a crash is no normal exit; either
    // way the run keeps its -1 code.
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// 64 × 64 pixels of a few thousand colours, with the window grey in the left quarter.
QImage ColourfulPicture()
{
    // Outside the 16 grey columns, red is x * 4 and green is y * 4, so each pixel there differs:
    // (16, 0) is (64, 0, 0), and 48 × 64 pixels give 3072 colours beside the grey.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 16 ? qRgb(240, 240, 240) : qRgb(x * 4, y * 4, (x * y) % 256));
    }
    return image;
}

// Colours are counted as whole QRgb values, so alpha also tells two colours apart.
int CountColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

} // namespace

// QTest runs the private slots in order and feeds each _data slot's rows to the slot of the same
// name without the suffix.
class ConverterTest : public QObject
{
    Q_OBJECT

private slots:
    void acceptsArguments_data();
    void acceptsArguments();
    void rejectsArguments_data();
    void rejectsArguments();
    void namesPng_data();
    void namesPng();

    void reducesColoursAndMakesKeyTransparent();
    void deletesSourceOnlyWithD();
    void keepsSourceWhenPngCannotBeWritten();
    void keepsSourceOnFullDisk();
    void convertsPathWithShellCharacters();
    void convertsSeveralFilesAndReportsProgress();
    void failsOnBadInput_data();
    void failsOnBadInput();
};

void ConverterTest::acceptsArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("colours");
    QTest::addColumn<bool>("hasKey");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("deleteSource");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("the screenshot export's command line") << QStringList { "-out", "png",
        "-transpcolor", "240", "240", "240", "-colors", "256", "-quiet", "-D",
        "/a b/x.bmp" } << 256 << true << true << true << QStringList { "/a b/x.bmp" };
    // Without -colors the count is 0, meaning every colour is kept.
    QTest::newRow("file only keeps every colour")
        << QStringList { "x.bmp" } << 0 << false << false << false << QStringList { "x.bmp" };
    QTest::newRow("format name in capitals") << QStringList { "-out", "PNG", "x.bmp" } << 0 << false
                                             << false << false << QStringList { "x.bmp" };
    // Once a file has been seen, later arguments beginning with a dash are taken as files.
    QTest::newRow("several files, a later one may start with a dash")
        << QStringList { "-colors", "2", "a.bmp", "-b.bmp" } << 2 << false << false << false
        << QStringList { "a.bmp", "-b.bmp" };
    // After "--", even a file name that looks like an option is a file.
    QTest::newRow("double dash ends the options") << QStringList { "-quiet", "--",
        "-x.bmp" } << 0 << false << true << false << QStringList { "-x.bmp" };
}

void ConverterTest::acceptsArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, colours);
    QFETCH(bool, hasKey);
    QFETCH(bool, quiet);
    QFETCH(bool, deleteSource);
    QFETCH(QStringList, files);

    // An empty error means the arguments were accepted.
    const exporting::ParsedArguments parsed = exporting::ParseConverterArguments(arguments);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.options.colours, colours);
    QCOMPARE(parsed.options.transparentColour.has_value(), hasKey);
    if (hasKey)
        QCOMPARE(*parsed.options.transparentColour, qRgb(240, 240, 240));
    QCOMPARE(parsed.options.quiet, quiet);
    QCOMPARE(parsed.options.deleteSource, deleteSource);
    QCOMPARE(parsed.options.files, files);
}

void ConverterTest::rejectsArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown option")
        << QStringList { "-resize", "x.bmp" } << "unknown option \"-resize\"";
    // Options are matched case-sensitively.
    QTest::newRow("lower-case d is not -D")
        << QStringList { "-d", "x.bmp" } << "unknown option \"-d\"";
    QTest::newRow("no file") << QStringList { "-quiet" } << "no input file";
    QTest::newRow("nothing at all") << QStringList() << "no input file";
    QTest::newRow("other output format")
        << QStringList { "-out", "jpeg", "x.bmp" } << "-out: only png is supported, not \"jpeg\"";
    QTest::newRow("-out without value") << QStringList { "-out" } << "-out needs a format";
    // Colour counts must lie from 2 to 256, and a value outside that range or not a number gets
    // the same message.
    QTest::newRow("colour count above a palette") << QStringList { "-colors", "257",
        "x.bmp" } << "-colors: \"257\" is not a number from 2 to 256";
    QTest::newRow("colour count of one") << QStringList { "-colors", "1", "x.bmp" }
                                         << "-colors: \"1\" is not a number from 2 to 256";
    QTest::newRow("colour count not a number") << QStringList { "-colors", "many", "x.bmp" }
                                               << "-colors: \"many\" is not a number from 2 to 256";
    QTest::newRow("-colors at the end") << QStringList { "-colors" } << "-colors needs a number";
    // With only two values and nothing after them, the missing-component error comes before any
    // file check.
    QTest::newRow("transparent colour with two values")
        << QStringList { "-transpcolor", "240", "240" } << "-transpcolor needs red, green and blue";
    // Each colour component is checked against 0 to 255 on its own, and the first bad one is
    // named.
    QTest::newRow("transparent colour out of range") << QStringList { "-transpcolor", "240", "256",
        "240", "x.bmp" } << "-transpcolor: \"256\" is not a number from 0 to 255";
}

void ConverterTest::rejectsArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    QCOMPARE(exporting::ParseConverterArguments(arguments).error, error);
}

void ConverterTest::namesPng_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    // Only the file name's last extension is replaced, whatever its case; folders with "bmp" in
    // their names stay as they are, and a name without an extension gets ".png" added.
    QTest::newRow("extension bmp") << "/t/xw2_02102015.bmp"
                                   << "/t/xw2_02102015.png";
    QTest::newRow("folder named bmp stays") << "/home/bmp/xw2.bmp"
                                            << "/home/bmp/xw2.png";
    QTest::newRow("folder ending in .bmp stays") << "/s.bmp/xw2.bmp"
                                                 << "/s.bmp/xw2.png";
    QTest::newRow("upper-case extension") << "/T/XW2.BMP"
                                          << "/T/XW2.png";
    QTest::newRow("only the last extension") << "a.tar.bmp"
                                             << "a.tar.png";
    QTest::newRow("no extension, dotted folder") << "/a.b/shot"
                                                 << "/a.b/shot.png";
}

void ConverterTest::namesPng()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);

    QCOMPARE(exporting::PngPath(source), expected);
}

void ConverterTest::reducesColoursAndMakesKeyTransparent()
{
    QTemporaryDir folder;
    // A folder and file name with blanks show that paths are not split.
    QVERIFY(QDir(folder.path()).mkdir("my shots"));
    const QString bitmap = folder.filePath("my shots/xw2 02102015.bmp");
    const QImage original = ColourfulPicture();
    QVERIFY(original.save(bitmap, "BMP"));
    // Well over 1000 colours, so reducing to 16 has to merge many of them.
    QVERIFY(CountColours(original) > 1000);

    const Run run = RunConverter(
        { "-out", "png", "-transpcolor", "240", "240", "240", "-colors", "16", "-quiet", bitmap });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QString()); // -quiet

    const QImage png(folder.filePath("my shots/xw2 02102015.png"), "PNG");
    QCOMPARE(png.size(), original.size());
    // At most the 16 asked for, but more than the key and one other colour.
    QVERIFY(CountColours(png) <= 16);
    QVERIFY(CountColours(png) > 2);
    // Corners of the grey quarter are transparent, and the first column past it, x = 16, is
    // opaque.
    QCOMPARE(qAlpha(png.pixel(0, 0)), 0); // the key colour
    QCOMPARE(qAlpha(png.pixel(15, 63)), 0);
    QCOMPARE(qAlpha(png.pixel(16, 0)), 255);
    QCOMPARE(qAlpha(png.pixel(63, 63)), 255);
    QVERIFY(QFile::exists(bitmap)); // no -D
}

void ConverterTest::deletesSourceOnlyWithD()
{
    QTemporaryDir folder;
    const QString bitmap = folder.filePath("shot.bmp");
    QVERIFY(ColourfulPicture().save(bitmap, "BMP"));

    const Run run = RunConverter({ "-out", "png", "-colors", "256", "-quiet", "-D", bitmap });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    // With -D, the bitmap is gone once its PNG exists.
    QVERIFY(!QFile::exists(bitmap));
    QVERIFY(!QImage(folder.filePath("shot.png")).isNull());
}

void ConverterTest::keepsSourceWhenPngCannotBeWritten()
{
    QTemporaryDir folder;
    const QString bitmap = folder.filePath("shot.bmp");
    QVERIFY(ColourfulPicture().save(bitmap, "BMP"));
    // A folder with the PNG's name makes the write fail, and -D must then keep the bitmap.
    QVERIFY(QDir(folder.path()).mkdir("shot.png")); // a folder where the PNG should go

    const Run run = RunConverter({ "-out", "png", "-quiet", "-D", bitmap });
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.errors.startsWith("nconvert: cannot write " + folder.filePath("shot.png")),
        qPrintable(run.errors));
    QVERIFY(QFile::exists(bitmap));
}

void ConverterTest::keepsSourceOnFullDisk()
{
    QTemporaryDir folder;
    const QString bitmap = folder.filePath("shot.bmp");
    QVERIFY(ColourfulPicture().save(bitmap, "BMP"));

    // 100 bytes is too small for the PNG, so the write fails partway, as on a full disk; "File too
    // large" is the EFBIG message.
    const Run run = RunConverter({ "-out", "png", "-quiet", "-D", bitmap }, 100);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.startsWith(
                 "nconvert: cannot write " + folder.filePath("shot.png") + ": File too large"),
        qPrintable(run.errors));
    // Neither a PNG cut short nor its temporary file stays; the bitmap does, despite -D.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList { "shot.bmp" });
}

void ConverterTest::convertsPathWithShellCharacters()
{
    QTemporaryDir work;
    // If any of these characters reached a shell, a file named "ran" would appear in the work
    // folder, which the last check rules out.
    const QString name = "a b; touch ran; $(touch ran) `touch ran` \"q\" 'r' & | >x";
    QVERIFY(QDir(work.path()).mkdir(name));
    const QString bitmap = work.filePath(name + "/-x $(touch ran).bmp");
    QVERIFY(ColourfulPicture().save(bitmap, "BMP"));

    const Run run = RunConverter({ "-out", "png", "-colors", "256", "-quiet", "-D", bitmap });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    // Only the PNG is left in the folder, since -D removed the bitmap.
    QCOMPARE(
        QDir(work.filePath(name)).entryList(QDir::Files), QStringList { "-x $(touch ran).png" });
    QCOMPARE(QDir(work.path()).entryList(QDir::Files), QStringList());
}

void ConverterTest::convertsSeveralFilesAndReportsProgress()
{
    QTemporaryDir folder;
    const QStringList bitmaps { folder.filePath("a.bmp"), folder.filePath("b.bmp") };
    for (const QString &bitmap : bitmaps)
        QVERIFY(ColourfulPicture().save(bitmap, "BMP"));

    // Without -quiet the converter reports its progress.
    const Run run = RunConverter(QStringList { "-out", "png" } + bitmaps);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output.count(u'\n'), 2); // one progress line a file
    QVERIFY(QFile::exists(folder.filePath("a.png")));
    QVERIFY(QFile::exists(folder.filePath("b.png")));
}

void ConverterTest::failsOnBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errorStart");

    QTest::newRow("unknown option")
        << QStringList { "-resize", "x.bmp" } << "nconvert: unknown option \"-resize\"";
    // The relative name is resolved into the temporary folder below, where no such file exists.
    QTest::newRow("missing file") << QStringList { "-quiet", "missing.bmp" }
                                  << "nconvert: cannot read ";
    QTest::newRow("text that is not a picture")
        << QStringList { "-quiet", "text.bmp" } << "nconvert: cannot read ";
}

void ConverterTest::failsOnBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorStart);

    QTemporaryDir folder;
    // A text file with a bitmap's extension, which must fail when read as a picture.
    QFile text(folder.filePath("text.bmp"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a bitmap\n");
    text.close();
    // Every .bmp argument is made to point into the temporary folder, so the rows can name files
    // without a path.
    for (QString &argument : arguments) {
        if (argument.endsWith(".bmp"))
            argument = folder.filePath(argument);
    }

    const Run run = RunConverter(arguments);
    QVERIFY(run.exitCode > 0);
    QVERIFY2(run.errors.startsWith(errorStart), qPrintable(run.errors));
    // A failed run leaves no PNG behind.
    QCOMPARE(QDir(folder.path()).entryList({ "*.png" }, QDir::Files), QStringList());
}

// This gives the test binary a main function without a GUI; the moc include that follows is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(ConverterTest)
#include "converter_test.moc"
