#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

class QDate;

// The names and texts of the screenshot export, apart from any window or file.
namespace exporting {

// The bitmap path of a screenshot taken on "date": "imagePath" + "xw2_" + "ddMMyyyy" + ".bmp",
// "imagePath" used as a plain prefix. When "exists" says the ".bmp" or the ".png" of that name is
// already there, a number goes before the extension ("_2", "_3", ...) so no screenshot of the
// same day is overwritten.
QString ScreenshotPath(const QString &imagePath, const QDate &date,
    const std::function<bool(const QString &)> &exists);

// The converter's arguments for "bitmapPath", with "transparent" made see-through: the path is
// one argument, whatever it contains (a relative path that begins with "-" gets "./" before it,
// so it cannot read as an option).
QStringList ConverterArguments(const QString &bitmapPath, const QColor &transparent);

// Why a finished converter run gave no PNG: crashed, a non-zero "exitCode" with the first
// non-empty line of "errorOutput", or no file at the PNG path. Empty when the PNG is there.
QString ConversionFailure(bool crashed, int exitCode, const QString &errorOutput, bool pngExists);

// The title and text of the message that no converter could be started.
QString ConverterMissingTitle();
QString ConverterMissingText();

// The status line texts.
QString SavedText(const QString &bitmapPath);
QString ConvertedText(const QString &pngPath);
QString ConversionFailedText(const QString &bitmapPath, const QString &reason);
// Follows the saved or converted text when the screenshot's folder was made for it.
QString FolderMadeNote(const QString &folder);
QString SaveFailedText(const QString &bitmapPath, const QString &reason);

} // namespace exporting
