/*
 * Converts image files to PNG for a command-line converter. ParseConverterArguments turns the
 * argument list into options and a file list. ConvertToPng then reads one source, converts it to
 * RGBA8888, optionally clears the alpha of pixels matching the key colour, and optionally reduces
 * it to a palette through libimagequant. It encodes the PNG in memory and hands the bytes to
 * WriteWholeFile at PngPath's name, deleting the source only after that write has committed. Each
 * failing step returns a message instead of throwing, and an empty string means success.
 */
#include "export/converter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <libimagequant.h>

#include <memory>
#include <vector>

namespace exporting {
namespace {

// Reads an integer option value in [minimum, maximum]; nullopt for anything else.
std::optional<int> ReadNumber(const QString &text, int minimum, int maximum)
{
    // toInt fails on text that is not a whole integer, such as "12a", and in-range parsing rejects
    // the rest: "300" with 0 to 255 gives nullopt.
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

// The overload chosen by the pointer type pairs each liq handle with its own destroy call, so
// every early return in Quantize frees what was created so far.
struct LiqDeleter
{
    void operator()(liq_attr *attr) const { liq_attr_destroy(attr); }
    void operator()(liq_image *image) const { liq_image_destroy(image); }
    void operator()(liq_result *result) const { liq_result_destroy(result); }
};

// Reduces "image" (RGBA8888) to at most "colours" palette entries. A null image when the
// quantizer gives up.
QImage Quantize(const QImage &image, int colours)
{
    std::unique_ptr<liq_attr, LiqDeleter> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK)
        return {};

    // libimagequant reads the pixels through these row pointers into "image", which therefore must
    // stay alive and unchanged until the remapping below has finished.
    std::vector<void *> rows;
    rows.reserve(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows.push_back(const_cast<uchar *>(image.constScanLine(y))); // liq only reads the rows
    std::unique_ptr<liq_image, LiqDeleter> input(
        liq_image_create_rgba_rows(attr.get(), rows.data(), image.width(), image.height(), 0));
    if (!input)
        return {};

    // The result is wrapped only once quantizing succeeded; on failure no result was handed back
    // to free.
    liq_result *rawResult = nullptr;
    if (liq_image_quantize(input.get(), attr.get(), &rawResult) != LIQ_OK)
        return {};
    std::unique_ptr<liq_result, LiqDeleter> result(rawResult);

    // Indexed8 holds one byte per pixel, so the remapped palette indices are written straight into
    // this image's scan lines.
    QImage indexed(image.size(), QImage::Format_Indexed8);
    std::vector<unsigned char *> indexedRows;
    indexedRows.reserve(static_cast<std::size_t>(indexed.height()));
    for (int y = 0; y < indexed.height(); ++y)
        indexedRows.push_back(indexed.scanLine(y));
    if (liq_write_remapped_image_rows(result.get(), input.get(), indexedRows.data()) != LIQ_OK)
        return {};

    // The palette's entry i is the colour of every pixel holding index i, so the colour table
    // keeps the palette's order.
    const liq_palette *palette = liq_get_palette(result.get());
    QList<QRgb> table;
    table.reserve(palette->count);
    for (unsigned int i = 0; i < palette->count; ++i) {
        const liq_color &c = palette->entries[i];
        table.append(qRgba(c.r, c.g, c.b, c.a));
    }
    indexed.setColorTable(table);
    return indexed;
}

} // namespace

ParsedArguments ParseConverterArguments(const QStringList &arguments)
{
    ParsedArguments parsed;
    ConverterOptions &options = parsed.options;
    const auto fail = [&parsed](const QString &error) {
        parsed.error = error;
        return parsed;
    };

    // "i" outlives the loop so that the file list starts exactly where option parsing stopped.
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // Checked before each "++i" so that "at" stays in range: "-transpcolor 1 2" leaves 2
        // values, fewer than 3, and fails.
        const qsizetype valuesLeft = arguments.size() - i - 1;
        // The "--" itself is skipped; every argument after it is a file, even one starting with
        // "-".
        if (argument == u"--") {
            ++i;
            break;
        }
        if (!argument.startsWith(u'-'))
            break;
        if (argument == u"-out") {
            if (valuesLeft < 1)
                return fail(QStringLiteral("-out needs a format"));
            // Only png is accepted, in any case; the option sets nothing, since PNG is the only
            // output.
            if (arguments.at(++i).compare(u"png", Qt::CaseInsensitive) != 0)
                return fail(
                    QStringLiteral("-out: only png is supported, not \"%1\"").arg(arguments.at(i)));
        } else if (argument == u"-transpcolor") {
            if (valuesLeft < 3)
                return fail(QStringLiteral("-transpcolor needs red, green and blue"));
            int channels[3];
            for (int &channel : channels) {
                const QString &text = arguments.at(++i);
                const std::optional<int> value = ReadNumber(text, 0, 255);
                if (!value)
                    return fail(QStringLiteral("-transpcolor: \"%1\" is not a number from 0 to 255")
                                    .arg(text));
                channel = *value;
            }
            // A later "-transpcolor" or "-colors" replaces an earlier one.
            options.transparentColour = qRgb(channels[0], channels[1], channels[2]);
        } else if (argument == u"-colors") {
            if (valuesLeft < 1)
                return fail(QStringLiteral("-colors needs a number"));
            const QString &text = arguments.at(++i);
            const std::optional<int> value = ReadNumber(text, 2, 256);
            if (!value)
                return fail(
                    QStringLiteral("-colors: \"%1\" is not a number from 2 to 256").arg(text));
            options.colours = *value;
        } else if (argument == u"-quiet") {
            options.quiet = true;
        } else if (argument == u"-D") {
            options.deleteSource = true;
        } else {
            return fail(QStringLiteral("unknown option \"%1\"").arg(argument));
        }
    }
    // When every argument was an option, "i" equals the size and the list is empty, which is an
    // error.
    options.files = arguments.mid(i);
    if (options.files.isEmpty())
        return fail(QStringLiteral("no input file"));
    return parsed;
}

QString WriteWholeFile(const QString &path, const QByteArray &data)
{
    // QSaveFile commits even when its last writes failed: a full disk gives a short write, or
    // an error only at the final flush. Unbuffered, every write is checked before the commit,
    // and the write after a short one tells the system's reason.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    // Short writes are continued from where they stopped; a count of 0 or -1 cancels, leaving any
    // file already at "path" as it was.
    for (qsizetype written = 0; written < data.size();) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        if (count <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        written += count;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

QString PngPath(const QString &source)
{
    const qsizetype slash = source.lastIndexOf(u'/');
    const qsizetype dot = source.lastIndexOf(u'.');
    // Only "/" counts as a separator: "dir.v2/image" has its dot before the slash and becomes
    // "dir.v2/image.png", while "a/b.gif" becomes "a/b.png".
    if (dot <= slash)
        return source + QStringLiteral(".png");
    return source.left(dot + 1) + QStringLiteral("png");
}

QString ConvertToPng(const QString &source, const ConverterOptions &options)
{
    QImageReader reader(source);
    QImage image = reader.read();
    if (image.isNull())
        return QStringLiteral("cannot read %1: %2").arg(source, reader.errorString());

    // RGBA8888 puts red, green, blue and alpha in byte order, which both the key loop below and
    // libimagequant's RGBA rows rely on.
    image.convertTo(QImage::Format_RGBA8888);
    if (options.transparentColour) {
        const QRgb key = *options.transparentColour;
        for (int y = 0; y < image.height(); ++y) {
            auto *pixel = reinterpret_cast<uchar *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x, pixel += 4) {
                // Only fully opaque pixels are compared; qRgb sets alpha to 255 on both sides, so
                // the test compares red, green and blue alone.
                if (pixel[3] == 255 && qRgb(pixel[0], pixel[1], pixel[2]) == key)
                    pixel[3] = 0;
            }
        }
    }
    // 0 skips quantizing; the parser only ever sets 2 to 256.
    if (options.colours > 0) {
        image = Quantize(image, options.colours);
        if (image.isNull())
            return QStringLiteral("cannot reduce %1 to %2 colours")
                .arg(source)
                .arg(options.colours);
    }

    // Encoding into memory first means a failed encode leaves nothing at the target path.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return QStringLiteral("cannot make a PNG of %1: %2").arg(source, writer.errorString());
    const QString target = PngPath(source);
    const QString failure = WriteWholeFile(target, png);
    if (!failure.isEmpty())
        return QStringLiteral("cannot write %1: %2").arg(target, failure);

    // A source that already was the PNG has just been replaced, not copied: keep it.
    if (options.deleteSource && QFileInfo(source) != QFileInfo(target)) {
        QFile sourceFile(source);
        // The PNG is already complete here, so a failed delete leaves both files in place.
        if (!sourceFile.remove())
            return QStringLiteral("cannot delete %1: %2").arg(source, sourceFile.errorString());
    }
    return {};
}

} // namespace exporting
