/*
 * Builds the screenshot export's file names, the converter's command line, and its status and
 * failure texts from plain values. Files are looked at only through the exists callback given to
 * ScreenshotPath.
 */
#include "export/screenshot_texts.h"

#include "export/converter.h"

#include <QDate>
#include <QDir>

namespace exporting {

QString ScreenshotPath(
    const QString &imagePath, const QDate &date, const std::function<bool(const QString &)> &exists)
{
    // With the prefix "/shots/" and 2 October 2015, the stem is "/shots/xw2_02102015".
    const QString stem = imagePath + QStringLiteral("xw2_") + date.toString(u"ddMMyyyy");
    QString path = stem + QStringLiteral(".bmp");
    // The unnumbered name is tried first, then _2, _3 and so on. If only the .bmp of the first
    // name is taken, the result is /shots/xw2_02102015_2.bmp.
    for (int number = 2; exists(path) || exists(PngPath(path)); ++number)
        path = stem + u'_' + QString::number(number) + QStringLiteral(".bmp");
    return path;
}

QStringList ConverterArguments(const QString &bitmapPath, const QColor &transparent)
{
    // A relative path beginning with "-" would read as an option; "./" names the same file.
    const QString file
        = bitmapPath.startsWith(u'-') ? QStringLiteral("./") + bitmapPath : bitmapPath;
    // Fixed order: output format, the three colour components from 0 to 255, a 256-colour palette,
    // quiet, and -D, which the parser reads as deleting the source. The file goes last, so the
    // parser finds it in the arguments' tail.
    return { QStringLiteral("-out"), QStringLiteral("png"), QStringLiteral("-transpcolor"),
        QString::number(transparent.red()), QString::number(transparent.green()),
        QString::number(transparent.blue()), QStringLiteral("-colors"), QStringLiteral("256"),
        QStringLiteral("-quiet"), QStringLiteral("-D"), file };
}

QString ConverterMissingTitle()
{
    return QStringLiteral("Error");
}

QString ConverterMissingText()
{
    return QStringLiteral("nconvert.exe not found");
}

QString ConversionFailure(bool crashed, int exitCode, const QString &errorOutput, bool pngExists)
{
    if (crashed)
        return QStringLiteral("nconvert crashed");
    if (exitCode != 0) {
        QString firstLine;
        // Stops at the first line with text after trimming. Stderr "\n  cannot read x\n" with exit
        // code 1 gives "cannot read x (exit code 1)"; empty stderr gives "nconvert exit code 1".
        for (const QString &line : errorOutput.split(u'\n')) {
            firstLine = line.trimmed();
            if (!firstLine.isEmpty())
                break;
        }
        const QString code = QStringLiteral("exit code %1").arg(exitCode);
        return firstLine.isEmpty() ? QStringLiteral("nconvert ") + code
                                   : firstLine + QStringLiteral(" (") + code + u')';
    }
    // Exit code 0 is not taken alone: the PNG must also be on disk.
    if (!pngExists)
        return QStringLiteral("nconvert wrote no PNG file");
    return {};
}

QString SavedText(const QString &bitmapPath)
{
    return bitmapPath + QStringLiteral(" saved");
}

QString ConvertedText(const QString &pngPath)
{
    return pngPath + QStringLiteral(" converted and saved");
}

QString ConversionFailedText(const QString &bitmapPath, const QString &reason)
{
    return bitmapPath + QStringLiteral(" saved, conversion to PNG failed: ") + reason;
}

QString FolderMadeNote(const QString &folder)
{
    // Shown with the platform's separators, backslashes on Windows.
    return QStringLiteral(" (folder %1 made)").arg(QDir::toNativeSeparators(folder));
}

QString SaveFailedText(const QString &bitmapPath, const QString &reason)
{
    return bitmapPath + QStringLiteral(" not saved: ") + reason;
}

} // namespace exporting
