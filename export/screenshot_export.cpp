/*
 * Captures a window's client area, writes it as a BMP under a dated name no earlier screenshot
 * uses, and runs nconvert as a child process to turn it into a palette PNG. TakeScreenshot does
 * the capture, the naming, the optional folder and the saving, reports through statusChanged, then
 * hands the path to StartConverter, whose process signals report the conversion. Each path ends
 * with finished(bitmapPath), after statusChanged or converterMissing, unless the object is
 * destroyed first: the destructor disconnects any converter still running. The free functions
 * below hold the capture, the encoding and the converter search, and use none of the object's
 * state.
 */
#include "export/screenshot_export.h"

#include "export/converter.h"
#include "export/screenshot_texts.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMainWindow>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>

namespace exporting {
namespace {

// The capture surface has a sunken border of 2 pixels on each side; its inside is the picture.
constexpr int kBorderPixels = 2;
// Long enough for a screenshot's PNG, short enough for a program that is quitting.
constexpr int kConverterGraceMs = 5000;

// A plain function rather than QFileInfo::exists itself, because that name is overloaded and
// cannot be handed to a std::function parameter as it stands; it also checks for the PNG after a
// conversion.
bool FileExists(const QString &path)
{
    return QFileInfo::exists(path);
}

} // namespace

// The image path gets a trailing '/' because ScreenshotPath uses it as a plain prefix: with the
// program in /opt/app, the first screenshot is /opt/app/xw2_<ddMMyyyy>.bmp. The converter folder
// gets none, as FindConverter adds its own. Folder making starts off.
ScreenshotExport::ScreenshotExport(QWidget *window, const QColor &transparent, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_transparent(transparent)
    , m_imagePath(QCoreApplication::applicationDirPath() + u'/')
    , m_converterFolder(QCoreApplication::applicationDirPath())
{
}

// Direct QProcess children are the converters StartConverter made. Disconnecting first keeps their
// finished and error lambdas from emitting on an object being destroyed. Each one still running
// gets up to 5000 ms, so two running converters can hold the destructor for 10 s. One still
// running after that is deleted with the other children.
ScreenshotExport::~ScreenshotExport()
{
    for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
        process->disconnect(this);
        process->waitForFinished(kConverterGraceMs);
    }
}

void ScreenshotExport::setImagePath(const QString &imagePath)
{
    m_imagePath = imagePath;
}

void ScreenshotExport::setMakeFolder(bool makeFolder)
{
    m_makeFolder = makeFolder;
}

void ScreenshotExport::setConverterFolder(const QString &folder)
{
    m_converterFolder = folder;
}

void ScreenshotExport::TakeScreenshot()
{
    // Null when the window is gone or too small; SaveBitmap then reports that as the failure.
    const QImage image = CaptureClientArea(m_window);
    // Picked at each call, so a second screenshot after a successful save gets the next free
    // number.
    const QString path = ScreenshotPath(m_imagePath, QDate::currentDate(), FileExists);
    const QString folder = QFileInfo(path).absolutePath();
    // Said in the status line, so a folder made by a typo in conf.ini is noticed.
    const bool made = m_makeFolder && !QFileInfo::exists(folder) && QDir().mkpath(folder);
    // made is false when folder making is off, the folder was already there, or mkpath failed; in
    // the last case SaveBitmap fails and says why.
    const QString note = made ? FolderMadeNote(folder) : QString();
    const QString failure = SaveBitmap(image, path);
    // A failed save starts no converter and ends this screenshot here.
    if (!failure.isEmpty()) {
        emit statusChanged(SaveFailedText(path, failure), path, true);
        emit finished(path);
        return;
    }
    // The saved line goes out before the converter starts, so the status shows the bitmap while
    // the PNG is being made.
    emit statusChanged(SavedText(path) + note, path, false);
    StartConverter(path, note);
}

void ScreenshotExport::StartConverter(const QString &bitmapPath, const QString &note)
{
    const QString program = FindConverter(m_converterFolder);
    if (program.isEmpty()) {
        emit converterMissing();
        emit finished(bitmapPath);
        return;
    }

    // Parented to this object so the destructor can find it and wait for it.
    auto *process = new QProcess(this);
    // Standard output is thrown away; standard error stays readable for the failure reason read
    // below.
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [=, this](QProcess::ProcessError error) {
        // A crash also ends in finished(); only a start that failed ends here.
        if (error != QProcess::FailedToStart)
            return;
        // deleteLater rather than delete, since this runs inside the process's own signal.
        process->deleteLater();
        emit converterMissing();
        emit finished(bitmapPath);
    });
    connect(process, &QProcess::finished, this,
        [=, this](int exitCode, QProcess::ExitStatus exitStatus) {
            const QString pngPath = PngPath(bitmapPath);
            // Precedence: a crash first, then a non-zero exit with its first error line, then a
            // missing PNG. Exit code 0 with the PNG in place is success.
            const QString failure = ConversionFailure(exitStatus == QProcess::CrashExit, exitCode,
                QString::fromLocal8Bit(process->readAllStandardError()), FileExists(pngPath));
            if (failure.isEmpty())
                emit statusChanged(ConvertedText(pngPath) + note, pngPath, false);
            else
                emit statusChanged(ConversionFailedText(bitmapPath, failure), bitmapPath, true);
            process->deleteLater();
            emit finished(bitmapPath);
        });
    // An argument list, never a shell: a path with blanks or shell characters stays one argument.
    process->start(program, ConverterArguments(bitmapPath, m_transparent));
}

QImage CaptureClientArea(QWidget *window)
{
    if (!window)
        return {};
    QWidget *area = window;
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window);
        mainWindow && mainWindow->centralWidget())
        area = mainWindow->centralWidget();

    // The rectangle starts at the top-left corner and is 4 pixels narrower and 4 lower: a 640×480
    // area gives (0,0) 636×476.
    const QSize size = area->size() - QSize(2 * kBorderPixels, 2 * kBorderPixels);
    // Empty when either side is 0 or less, e.g. an area 4 pixels wide.
    if (size.isEmpty())
        return {};
    QImage image = area->grab(QRect(QPoint(0, 0), size)).toImage();
    // On a high-density screen the grab has more device pixels; the file keeps logical ones.
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Resetting the ratio keeps the stored image at its logical size.
    image.setDevicePixelRatio(1);
    // RGB32 has no alpha channel; the see-through colour comes later, from nconvert's
    // -transpcolor.
    return image.convertToFormat(QImage::Format_RGB32);
}

QString SaveBitmap(const QImage &image, const QString &path)
{
    if (image.isNull())
        return QStringLiteral("the window has no area to capture");
    // Encoding into memory first means an encoder failure returns before anything is written at
    // path.
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(image))
        return writer.errorString();
    return WriteWholeFile(path, bitmap);
}

QString FindConverter(const QString &folder)
{
    // The name is taken as is, with no extension, and must be a regular executable file. Otherwise
    // the PATH is searched, which gives an empty string when nothing is found.
    const QFileInfo beside(folder + QStringLiteral("/nconvert"));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("nconvert"));
}

} // namespace exporting
