// The converter's argument parser on any argument list (the input cut at NUL bytes), and the
// screenshot export's command line for any path (the whole input). Properties: options are in
// range and the files are the arguments' tail; "--" before the files changes nothing; the
// export's command line always reaches the converter as its options and exactly one file, the
// bitmap; the PNG is named beside it.

#include "export/converter.h"
#include "export/screenshot_texts.h"
#include "fuzz/fuzz_check.h"

#include <QDate>
#include <QList>

#include <cstdint>

namespace {

void CheckParsed(const QStringList &arguments)
{
    const exporting::ParsedArguments parsed = exporting::ParseConverterArguments(arguments);
    if (!parsed.error.isEmpty())
        return;
    const exporting::ConverterOptions &options = parsed.options;
    Require(options.colours == 0 || (options.colours >= 2 && options.colours <= 256),
        "-colors lies in 2 to 256");
    Require(!options.files.isEmpty(), "a parse without error names a file");
    Require(arguments.mid(arguments.size() - options.files.size()) == options.files,
        "the files are the last arguments");

    const qsizetype firstFile = arguments.size() - options.files.size();
    if (firstFile > 0 && arguments.at(firstFile - 1) == u"--")
        return;
    QStringList separated = arguments;
    separated.insert(firstFile, QStringLiteral("--"));
    const exporting::ParsedArguments again = exporting::ParseConverterArguments(separated);
    Require(again.error.isEmpty() && again.options.files == options.files
            && again.options.colours == options.colours
            && again.options.transparentColour == options.transparentColour
            && again.options.quiet == options.quiet
            && again.options.deleteSource == options.deleteSource,
        "-- before the files changes nothing");
}

void CheckScreenshotCommand(const QString &imagePath)
{
    // Any prefix from conf.ini, and every name of the day already taken up to a point.
    int taken = imagePath.size() % 4;
    const QString bitmap = exporting::ScreenshotPath(
        imagePath, QDate(2015, 10, 2), [&taken](const QString &) { return taken-- > 0; });
    Require(bitmap.startsWith(imagePath) && bitmap.endsWith(u".bmp"),
        "the bitmap is the prefix, a name and .bmp");

    const exporting::ParsedArguments parsed
        = exporting::ParseConverterArguments(
        exporting::ConverterArguments(bitmap, QColor(240, 240, 240)));
    Require(parsed.error.isEmpty(), "the converter understands the export's command line");
    const exporting::ConverterOptions &options = parsed.options;
    Require(options.files.size() == 1, "the converter gets exactly one file");
    Require(options.files.first() == bitmap
            || (bitmap.startsWith(u'-') && options.files.first() == QStringLiteral("./") + bitmap),
        "the one file is the bitmap");
    Require(options.colours == 256 && options.transparentColour == qRgb(240, 240, 240)
            && options.quiet && options.deleteSource,
        "the options are the export's");

    const QString png = exporting::PngPath(options.files.first());
    Require(png.endsWith(u".png") && exporting::PngPath(png) == png,
        "the PNG name ends in .png and is its own PNG name");
    const qsizetype slash = bitmap.lastIndexOf(u'/');
    Require(exporting::PngPath(bitmap).left(slash + 1) == bitmap.left(slash + 1),
        "the PNG goes in the bitmap's folder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QStringList arguments;
    if (!bytes.isEmpty()) {
        for (const QByteArray &argument : bytes.split('\0'))
            arguments.append(QString::fromUtf8(argument));
    }
    CheckParsed(arguments);
    CheckScreenshotCommand(QString::fromUtf8(bytes));
    return 0;
}
