#include "shell/settings_file.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The one expansion a Linux user writes by habit; "~user" and variables stay as written.
QString ExpandHome(const QString &path)
{
    return path.startsWith(QStringLiteral("~/")) ? QDir::homePath() + path.mid(1) : path;
}

bool IsYes(const QString &value)
{
    return value.toUpper() == u"YES";
}

void ApplyLine(const QString &line, Settings &settings)
{
    // The comment check looks at the line as read: " #KEY=..." is an assignment to "#KEY".
    if (line.isEmpty() || line.startsWith(u'#'))
        return;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return;
    const QString key = TrimSpaces(line.left(equals)).toUpper();
    const QString value = TrimSpaces(line.mid(equals + 1));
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
    // Stateless: a broken sequence at the very end becomes U+FFFD like one anywhere else.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(content);

    Settings settings;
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
        ApplyLine(text.mid(start, end - start), settings);
        start = next;
    }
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
    StartSettings start;
    if (buildTree) {
        const Settings settings = ReadSettingsFile(ConfigPath(programFolder));
        start.imagePath = settings.imagePath.value_or(DefaultImagePath(programFolder));
        start.screenshotButton = settings.screenshotButton.value_or(true);
        ApplyFrameKeeping(settings, start);
        return start;
    }
    Settings settings;
    for (const QString &path : InstalledConfigPaths())
        settings = MergeSettings(settings, ReadSettingsFile(path));
    // The installed program's folder is not the user's to write in.
    start.imagePath = settings.imagePath.value_or(PicturesImagePath());
    start.makeImageFolder = !settings.imagePath;
    start.screenshotButton = settings.screenshotButton.value_or(true);
    ApplyFrameKeeping(settings, start);
    return start;
}

StartSettings LoadStartSettings()
{
    const QString folder = ProgramFolder();
    return LoadStartSettings(folder, RunsFromBuildTree(folder));
}

} // namespace shell
