// nconvert: turns bitmaps into palette PNGs for the screenshot export.
//   nconvert -out png [-transpcolor R G B] [-colors N] [-quiet] [-D] file...
// Exit status 0 when every file was converted, 1 when one failed, 2 for bad arguments.

#include "export/converter.h"

#include <QStringList>

#include <cstdio>

namespace {

constexpr int kConversionFailed = 1;
constexpr int kBadArguments = 2;

void PrintError(const QString &message)
{
    std::fprintf(stderr, "nconvert: %s\n", qUtf8Printable(message));
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    const exporting::ParsedArguments parsed = exporting::ParseConverterArguments(arguments);
    if (!parsed.error.isEmpty()) {
        PrintError(parsed.error);
        std::fprintf(stderr,
            "usage: nconvert -out png [-transpcolor R G B] [-colors N] [-quiet] [-D] file...\n");
        return kBadArguments;
    }

    int status = 0;
    for (const QString &file : parsed.options.files) {
        if (!parsed.options.quiet)
            std::printf("Conversion of %s into %s...\n", qUtf8Printable(file),
                qUtf8Printable(exporting::PngPath(file)));
        const QString error = exporting::ConvertToPng(file, parsed.options);
        if (!error.isEmpty()) {
            PrintError(error);
            status = kConversionFailed;
        }
    }
    return status;
}
