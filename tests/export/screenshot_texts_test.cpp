/*
 * Tests the pure text helpers behind the screenshot export, without an application object: naming
 * files from a date and an existence check, building the converter's argument list and parsing it
 * back, explaining a failed conversion, and wording the status sentences. Each data-driven test
 * takes one row through QFETCH, makes one call and compares the result with the expected text.
 * Because ScreenshotPath takes the existence check as a function, the naming rules are tested
 * against an in-memory set instead of the disk.
 */
#include "export/screenshot_texts.h"

#include "export/converter.h"

#include <QDate>
#include <QSet>
#include <QTest>

class ScreenshotTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void namesScreenshotFile_data();
    void namesScreenshotFile();
    void passesPathAsOneConverterArgument_data();
    void passesPathAsOneConverterArgument();
    void explainsConversionFailure_data();
    void explainsConversionFailure();
    void writesStatusTexts();
};

void ScreenshotTextsTest::namesScreenshotFile_data()
{
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    const QDate day(2015, 10, 2);
    // The image path is used as a plain prefix, with no separator added. The name follows it with
    // a fixed prefix, a two-digit day, a two-digit month, a four-digit zero-padded year and
    // ".bmp".
    QTest::newRow("first of the day") << "/tlm/" << day << QStringList() << "/tlm/xw2_02102015.bmp";
    QTest::newRow("prefix without separator is used as is")
        << "/data/SHOTS" << day << QStringList() << "/data/SHOTSxw2_02102015.bmp";
    QTest::newRow("empty prefix gives a bare file name")
        << "" << day << QStringList() << "xw2_02102015.bmp";
    QTest::newRow("day and month with two digits, four-digit year")
        << "/t/" << QDate(987, 1, 9) << QStringList() << "/t/xw2_09010987.bmp";
    // If either the .bmp or the .png of a name exists, the function tries "_2", "_3" and so on,
    // and the first free number wins, so a gap left by a deleted file is reused. Files of another
    // day do not block the name.
    QTest::newRow("second of the day, bitmap still there")
        << "/t/" << day << QStringList { "/t/xw2_02102015.bmp" } << "/t/xw2_02102015_2.bmp";
    QTest::newRow("second of the day, only its PNG left")
        << "/t/" << day << QStringList { "/t/xw2_02102015.png" } << "/t/xw2_02102015_2.bmp";
    QTest::newRow("third of the day")
        << "/t/" << day << QStringList { "/t/xw2_02102015.png", "/t/xw2_02102015_2.bmp" }
        << "/t/xw2_02102015_3.bmp";
    QTest::newRow("a gap in the numbers is filled")
        << "/t/" << day << QStringList { "/t/xw2_02102015.png", "/t/xw2_02102015_3.png" }
        << "/t/xw2_02102015_2.bmp";
    QTest::newRow("another day's file does not count")
        << "/t/" << day << QStringList { "/t/xw2_01102015.bmp" } << "/t/xw2_02102015.bmp";
}

void ScreenshotTextsTest::namesScreenshotFile()
{
    QFETCH(QString, imagePath);
    QFETCH(QDate, date);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);

    const QSet<QString> files(existing.begin(), existing.end());
    // Existence is looked up in the set of listed paths, so the rows need no files on disk.
    const auto exists = [&files](const QString &path) { return files.contains(path); };
    QCOMPARE(exporting::ScreenshotPath(imagePath, date, exists), expected);
}

void ScreenshotTextsTest::passesPathAsOneConverterArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");

    const QString shellText = "/home/ann/my shots/x; rm -rf ~ & $(touch ran) `id` \"q\" 'r'/"
                              "xw2_02102015.bmp";
    QTest::newRow("blanks, quotes and shell characters stay") << shellText << shellText;
    // A path starting with "-", including "--", gets "./" in front so that the converter cannot
    // take it as an option or as the end of the options. Shell characters and dashes inside the
    // path pass unchanged, because no shell ever sees the arguments.
    QTest::newRow("relative path beginning with a dash is not an option")
        << "-shots/xw2_02102015.bmp"
        << "./-shots/xw2_02102015.bmp";
    QTest::newRow("double dash folder is not the end of the options") << "--/xw2_02102015.bmp"
                                                                      << "./--/xw2_02102015.bmp";
    QTest::newRow("dash inside the path stays") << "shots/-x/xw2_02102015.bmp"
                                                << "shots/-x/xw2_02102015.bmp";
}

void ScreenshotTextsTest::passesPathAsOneConverterArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, file);

    // The colour's red, green and blue values appear as three separate decimal arguments, and the
    // file is always the last argument, after the options.
    const QStringList arguments = exporting::ConverterArguments(path, QColor(12, 34, 240));
    const QStringList expected { "-out", "png", "-transpcolor", "12", "34", "240", "-colors", "256",
        "-quiet", "-D", file };
    QCOMPARE(arguments, expected);
    // The converter reads them back as its options and this one file.
    const exporting::ParsedArguments parsed = exporting::ParseConverterArguments(arguments);
    QCOMPARE(parsed.error, QString());
    QCOMPARE(parsed.options.files, QStringList { file });
    QVERIFY(parsed.options.transparentColour == qRgb(12, 34, 240));
}

void ScreenshotTextsTest::explainsConversionFailure_data()
{
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorOutput");
    QTest::addColumn<bool>("pngExists");
    QTest::addColumn<QString>("expected");

    // An empty result means success: exit code 0 with a PNG present, whatever was written to
    // stderr.
    QTest::newRow("success") << false << 0 << "" << true << "";
    QTest::newRow("success with chatter on stderr") << false << 0 << "note\n" << true << "";
    // A non-zero exit shows the first non-blank stderr line, trimmed, followed by the exit code;
    // without stderr it falls back to a fixed sentence. A non-zero exit counts as failure even
    // when a PNG exists.
    QTest::newRow("exit code with first error line")
        << false << 1 << "\n  nconvert: cannot read /a.bmp \nsecond line\n"
        << false << "nconvert: cannot read /a.bmp (exit code 1)";
    QTest::newRow("exit code without error output")
        << false << 3 << "" << false << "nconvert exit code 3";
    QTest::newRow("non-zero exit wins over a PNG that exists")
        << false << 1 << "partial" << true << "partial (exit code 1)";
    QTest::newRow("exit 0 but no PNG") << false << 0 << "" << false << "nconvert wrote no PNG file";
    QTest::newRow("crash") << true << 0 << "" << false << "nconvert crashed";
}

void ScreenshotTextsTest::explainsConversionFailure()
{
    QFETCH(bool, crashed);
    QFETCH(int, exitCode);
    QFETCH(QString, errorOutput);
    QFETCH(bool, pngExists);
    QFETCH(QString, expected);

    QCOMPARE(exporting::ConversionFailure(crashed, exitCode, errorOutput, pngExists), expected);
}

void ScreenshotTextsTest::writesStatusTexts()
{
    // Each sentence starts with the file path; the failure sentences end with the reason passed
    // in.
    QCOMPARE(exporting::SavedText("/t/xw2_02102015.bmp"), "/t/xw2_02102015.bmp saved");
    QCOMPARE(
        exporting::ConvertedText("/t/xw2_02102015.png"), "/t/xw2_02102015.png converted and saved");
    QCOMPARE(exporting::ConversionFailedText("/t/x.bmp", "nconvert crashed"),
        "/t/x.bmp saved, conversion to PNG failed: nconvert crashed");
    QCOMPARE(exporting::SaveFailedText("/t/x.bmp", "Permission denied"),
        "/t/x.bmp not saved: Permission denied");
}

// No QApplication is needed, because nothing here uses widgets or an event loop.
QTEST_APPLESS_MAIN(ScreenshotTextsTest)
#include "screenshot_texts_test.moc"
