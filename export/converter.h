#pragma once

#include <QByteArray>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <optional>

// The work of the nconvert image converter, kept apart from its main() so tests can call it.
namespace exporting {

struct ConverterOptions
{
    std::optional<QRgb> transparentColour; // pixels of exactly this colour become transparent
    int colours = 0; // at most this many colours in the PNG; 0 keeps every colour
    bool quiet = false; // no progress lines; errors are still written
    bool deleteSource = false; // remove each source once its PNG is complete
    QStringList files;
};

struct ParsedArguments
{
    ConverterOptions options;
    QString error; // empty when the arguments were understood
};

// Reads the converter's arguments (without the program name): "-out png", "-transpcolor R G B",
// "-colors N" (2 to 256), "-quiet", "-D", then one or more files. The first argument that does
// not start with "-", or everything after "--", begins the file list. Unknown options, missing
// or out-of-range values and an empty file list give an error text.
ParsedArguments ParseConverterArguments(const QStringList &arguments);

// Writes "data" to "path" completely or not at all: a file already there is replaced only once
// every byte has reached the disk. Returns an empty string on success, otherwise the reason.
QString WriteWholeFile(const QString &path, const QByteArray &data);

// Where the PNG of "source" goes: the file name's extension (after its last ".") becomes "png",
// or ".png" is appended when it has none. Folder names are never touched.
QString PngPath(const QString &source);

// Converts "source" to a PNG at PngPath(source) as "options" say. The PNG is written under a
// temporary name and renamed when complete; only then is the source deleted, with deleteSource.
// Returns an empty string on success, otherwise a message naming the file and the reason.
QString ConvertToPng(const QString &source, const ConverterOptions &options);

} // namespace exporting
