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
    if (key == u"IMAGE_PATH") {
        // The one expansion a Linux user writes by habit; "~user" and variables stay as written.
        settings.imagePath
            = value.startsWith(QStringLiteral("~/")) ? QDir::homePath() + value.mid(1) : value;
    } else if (key == u"SCREENSHOT") {
        settings.screenshotButton = value.toUpper() == u"YES";
    }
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
    return { later.imagePath ? later.imagePath : first.imagePath,
        later.screenshotButton ? later.screenshotButton : first.screenshotButton };
}

StartSettings LoadStartSettings(const QString &programFolder, bool buildTree)
{
    if (buildTree) {
        const Settings settings = ReadSettingsFile(ConfigPath(programFolder));
        return { settings.imagePath.value_or(DefaultImagePath(programFolder)),
            settings.screenshotButton.value_or(true), false };
    }
    Settings settings;
    for (const QString &path : InstalledConfigPaths())
        settings = MergeSettings(settings, ReadSettingsFile(path));
    // The installed program's folder is not the user's to write in.
    if (!settings.imagePath)
        return { PicturesImagePath(), settings.screenshotButton.value_or(true), true };
    return { *settings.imagePath, settings.screenshotButton.value_or(true), false };
}

StartSettings LoadStartSettings()
{
    const QString folder = ProgramFolder();
    return LoadStartSettings(folder, RunsFromBuildTree(folder));
}

} // namespace shell
