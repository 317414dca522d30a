#include "shell/settings_file.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

namespace shell {
namespace {

// Blanks around keys and values are spaces only: a tab is part of the text.
QString TrimSpaces(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

// Calls "apply" with the upper-cased key and the value of every assignment in "content".
template <typename Apply> void ForEachAssignment(const QByteArray &content, Apply apply)
{
    // Stateless: a broken sequence at the very end becomes U+FFFD like one anywhere else.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(content);

    qsizetype start = 0;
    while (start < text.size()) {
        // Every editor on Linux ends lines with LF; CR and CR LF files read as before.
        qsizetype end = start;
        while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
            ++end;
        qsizetype next = end + 1;
        if (end == text.size())
            next = end;
        else if (text.at(end) == u'\r' && next < text.size() && text.at(next) == u'\n')
            ++next;
        const QString line = text.mid(start, end - start);
        start = next;
        // The comment check looks at the line as read: " #KEY=..." is an assignment to "#KEY".
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        apply(TrimSpaces(line.left(equals)).toUpper(), TrimSpaces(line.mid(equals + 1)));
    }
}

// The one expansion a Linux user writes by habit; "~user" and variables stay as written.
QString ExpandHome(const QString &path)
{
    return path.startsWith(QStringLiteral("~/")) ? QDir::homePath() + path.mid(1) : path;
}

bool IsYes(const QString &value)
{
    return value.toUpper() == u"YES";
}

void ApplyLine(const QString &key, const QString &value, Settings &settings)
{
    if (key == u"IMAGE_PATH")
        settings.imagePath = ExpandHome(value);
    else if (key == u"SCREENSHOT")
        settings.screenshotButton = IsYes(value);
    else if (key == u"ARCHIVE")
        settings.archive = IsYes(value);
    else if (key == u"ARCHIVE_FILE")
        settings.archiveFile = ExpandHome(value);
    else if (key == u"SIDS")
        settings.sids = IsYes(value);
    else if (key == u"SIDS_URL")
        settings.sidsUrl = value;
    else if (key == u"SIDS_CALLSIGN")
        settings.sidsCallSign = value;
    else if (key == u"SIDS_LOCATOR")
        settings.sidsLocator = value;
    else if (key == u"SIDS_LATITUDE")
        settings.sidsLatitude = value;
    else if (key == u"SIDS_LONGITUDE")
        settings.sidsLongitude = value;
}

} // namespace

Settings ParseSettings(const QByteArray &content)
{
    Settings settings;
    ForEachAssignment(content,
        [&settings](const QString &key, const QString &value) { ApplyLine(key, value, settings); });
    return settings;
}

Settings ReadSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ParseSettings(file.readAll());
}

QString ProgramFolder()
{
    QString folder = QCoreApplication::applicationDirPath();
    // A program in the root folder: "/" would otherwise give "//conf.ini".
    if (folder.endsWith(u'/'))
        folder.chop(1);
    return folder;
}

QString ConfigPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/conf.ini");
}

QString DefaultImagePath(const QString &programFolder)
{
    return programFolder + u'/';
}

bool RunsFromBuildTree(const QString &programFolder)
{
    // The build's own output folder, compiled in: an installed copy needs no marker file.
    const QString buildFolder
        = QFileInfo(QStringLiteral(VANTREL_BUILD_BIN_DIR)).canonicalFilePath();
    return !buildFolder.isEmpty() && QFileInfo(programFolder).canonicalFilePath() == buildFolder;
}

QString UserConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/vantrel/conf.ini");
}

QStringList InstalledConfigPaths()
{
    // Qt lists the user's folder first and the machine-wide ones by falling importance.
    QStringList paths;
    for (const QString &folder :
        QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        paths.prepend(folder + QStringLiteral("/vantrel/conf.ini"));
    return paths;
}

QString PicturesImagePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return folder + u'/';
}

Settings MergeSettings(const Settings &first, const Settings &later)
{
    Settings merged = first;
    const auto take = [](auto &into, const auto &value) {
        if (value)
            into = value;
    };
    take(merged.imagePath, later.imagePath);
    take(merged.screenshotButton, later.screenshotButton);
    take(merged.archive, later.archive);
    take(merged.archiveFile, later.archiveFile);
    take(merged.sids, later.sids);
    take(merged.sidsUrl, later.sidsUrl);
    take(merged.sidsCallSign, later.sidsCallSign);
    take(merged.sidsLocator, later.sidsLocator);
    take(merged.sidsLatitude, later.sidsLatitude);
    take(merged.sidsLongitude, later.sidsLongitude);
    return merged;
}

namespace {

// The keys beyond the screenshot's, the same for a build tree and an installed copy.
void ApplyFrameKeeping(const Settings &settings, StartSettings &start)
{
    start.archive = settings.archive.value_or(true);
    start.archiveFile = settings.archiveFile.value_or(QString());
    start.sids = settings.sids.value_or(false);
    start.sidsUrl = settings.sidsUrl.value_or(QString());
    start.sidsCallSign = settings.sidsCallSign.value_or(QString());
    start.sidsLocator = settings.sidsLocator.value_or(QString());
    start.sidsLatitude = settings.sidsLatitude.value_or(QString());
    start.sidsLongitude = settings.sidsLongitude.value_or(QString());
}

} // namespace

StartSettings LoadStartSettings(const QString &programFolder, bool buildTree)
{
    // A folder named in conf.ini that does not exist yet is made by the first screenshot, as
    // the default one is: a typo then shows up as a new folder named in the status line.
    StartSettings start;
    start.makeImageFolder = true;
    if (buildTree) {
        const Settings settings = ReadSettingsFile(ConfigPath(programFolder));
        start.imagePath = settings.imagePath.value_or(DefaultImagePath(programFolder));
        start.screenshotButton = settings.screenshotButton.value_or(true);
        ApplyFrameKeeping(settings, start);
        return start;
    }
    QStringList paths = InstalledConfigPaths();
    // A portable copy carries its conf.ini along; the user's own file still has the last word.
    paths.insert(paths.size() - 1, ConfigPath(programFolder));
    Settings settings;
    for (const QString &path : std::as_const(paths))
        settings = MergeSettings(settings, ReadSettingsFile(path));
    // The installed program's folder is not the user's to write in.
    start.imagePath = settings.imagePath.value_or(PicturesImagePath());
    start.screenshotButton = settings.screenshotButton.value_or(true);
    ApplyFrameKeeping(settings, start);
    return start;
}

StartSettings LoadStartSettings()
{
    const QString folder = ProgramFolder();
    return LoadStartSettings(folder, RunsFromBuildTree(folder));
}

QString WindowMemory::Folder(FileKind kind) const
{
    switch (kind) {
    case FileKind::Text:
        return textFolder;
    case FileKind::Recording:
        return recordingFolder;
    case FileKind::Csv:
        return csvFolder;
    }
    return {};
}

void WindowMemory::SetFolder(FileKind kind, const QString &folder)
{
    switch (kind) {
    case FileKind::Text:
        textFolder = folder;
        break;
    case FileKind::Recording:
        recordingFolder = folder;
        break;
    case FileKind::Csv:
        csvFolder = folder;
        break;
    }
}

QString WindowMemoryPath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/vantrel/window.ini");
}

WindowMemory ReadWindowMemory(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    WindowMemory memory;
    ForEachAssignment(file.readAll(), [&memory](const QString &key, const QString &value) {
        if (key == u"TEXT_FOLDER") {
            memory.textFolder = value;
        } else if (key == u"RECORDING_FOLDER") {
            memory.recordingFolder = value;
        } else if (key == u"CSV_FOLDER") {
            memory.csvFolder = value;
        } else if (key == u"POSITION") {
            const QStringList xy = value.split(u',');
            bool xOk = false, yOk = false;
            const int x = xy.size() == 2 ? xy[0].trimmed().toInt(&xOk) : 0;
            const int y = xy.size() == 2 ? xy[1].trimmed().toInt(&yOk) : 0;
            memory.position = xOk && yOk ? std::optional(QPoint(x, y)) : std::nullopt;
        } else if (key == u"CHANNEL") {
            bool ok = false;
            const int channel = value.toInt(&ok);
            memory.channel
                = ok && channel >= 0 && channel <= 40 ? std::optional(channel) : std::nullopt;
        }
    });
    return memory;
}

bool WriteWindowMemory(const QString &path, const WindowMemory &memory)
{
    QString text = QStringLiteral("# What Vantrel's window remembers; rewritten as it closes.\n");
    const auto line = [&text](const char *key, const QString &value) {
        if (!value.isEmpty())
            text += QLatin1String(key) + QStringLiteral(" = ") + value + u'\n';
    };
    line("TEXT_FOLDER", memory.textFolder);
    line("RECORDING_FOLDER", memory.recordingFolder);
    line("CSV_FOLDER", memory.csvFolder);
    if (memory.position)
        line("POSITION",
            QStringLiteral("%1,%2").arg(memory.position->x()).arg(memory.position->y()));
    if (memory.channel)
        line("CHANNEL", QString::number(*memory.channel));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace shell
