#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

class QImage;
class QWidget;

namespace exporting {

// Saves a picture of a window as a dated bitmap and has nconvert turn it into a PNG. It reports
// through its signals and touches no widget but the one it captures. The converter runs on its
// own: the window stays usable meanwhile.
class ScreenshotExport : public QObject
{
    Q_OBJECT

public:
    // "window" is captured; it belongs to the caller. "transparent" is the colour the PNG leaves
    // see-through, the window's background. The image path and the converter folder start as the
    // program folder.
    ScreenshotExport(QWidget *window, const QColor &transparent, QObject *parent = nullptr);
    // Gives a converter still at work a few seconds to finish its PNG.
    ~ScreenshotExport() override;

    // The folder prefix of screenshot files, used as is: it should end with a separator.
    void setImagePath(const QString &imagePath);
    // Whether the folder of the image path is made when a screenshot is saved and it is missing
    // (the status line then says so): a folder need not exist before the first screenshot.
    void setMakeFolder(bool makeFolder);
    // Where nconvert is looked for before the PATH.
    void setConverterFolder(const QString &folder);

public slots:
    // Captures, saves, reports "<path> saved" and starts the converter.
    void TakeScreenshot();

signals:
    // A line for the status bar: saved, converted, or why not ("failure"). "text" begins with
    // "path", the file it is about.
    void statusChanged(const QString &text, const QString &path, bool failure);
    // No converter could be started; the user should be told at once (ConverterMissingText).
    void converterMissing();
    // All is done for the screenshot at "bitmapPath": saved or not, converted or not.
    void finished(const QString &bitmapPath);

private:
    // "note" goes after the status text of a PNG converted and saved.
    void StartConverter(const QString &bitmapPath, const QString &note);

    QPointer<QWidget> m_window;
    QColor m_transparent;
    QString m_imagePath;
    QString m_converterFolder;
    bool m_makeFolder = false;
};

// The client area of "window" (the central widget of a main window, below its menu bar),
// without its rightmost and lowest 4 pixels, in logical pixels. Null when nothing is left.
QImage CaptureClientArea(QWidget *window);

// Writes "image" as a Windows bitmap at "path", completely or not at all. Returns an empty string
// on success, otherwise the system's reason.
QString SaveBitmap(const QImage &image, const QString &path);

// The converter as a Windows launcher would find it: "nconvert" in "folder" first, then on the
// PATH. Empty when there is none.
QString FindConverter(const QString &folder);

} // namespace exporting
