#pragma once

#include <QString>

#include <optional>

class QByteArray;

// "conf.ini" beside the program: the folder prefix for screenshots and whether the screenshot
// button is shown. The program reads it once at start and never writes it.
namespace shell {

// What the file set. An empty member means the key was absent, so the caller keeps its default.
struct Settings
{
    std::optional<QString> imagePath;
    std::optional<bool> screenshotButton;
};

// Reads the text of "conf.ini", decoded as UTF-8 (a leading byte order mark is skipped). Lines end
// with CR, CR LF or LF. A line whose first character is "#" and an empty line are skipped, a line
// without "=" is dropped. The key is the text before the first "=", spaces (not tabs) trimmed;
// keys and the "SCREENSHOT" value are case-insensitive, the "IMAGE_PATH" value keeps its letter
// case, and a leading "~/" in it stands for the user's home folder. The last line of a key wins;
// other keys are ignored.
Settings ParseSettings(const QByteArray &content);

// Reads and parses the file at "path". A missing or unreadable file gives empty Settings,
// silently: the program goes on with its defaults.
Settings ReadSettingsFile(const QString &path);

// The folder of the running executable, without a trailing separator.
QString ProgramFolder();

// "programFolder" + "/conf.ini".
QString ConfigPath(const QString &programFolder = ProgramFolder());

// The screenshot folder prefix used when the file sets none: "programFolder" + "/".
QString DefaultImagePath(const QString &programFolder = ProgramFolder());

// True when the program in "programFolder" was installed rather than built there: installing
// leaves a marker file "installed" beside it.
bool RunsInstalled(const QString &programFolder);

// The per-user conf.ini in the user's configuration folder.
QString UserConfigPath();

// The user's pictures folder, with a trailing separator.
QString PicturesImagePath();

// "later" read after "first", as if one file: a key set in "later" wins.
Settings MergeSettings(const Settings &first, const Settings &later);

// What the program in "programFolder" starts with. From a build tree: its conf.ini over the
// defaults (that folder, the button shown). Installed: the per-user conf.ini is read
// after that one, and screenshots default to the user's pictures folder.
struct StartSettings
{
    QString imagePath;
    bool screenshotButton;
};
StartSettings LoadStartSettings(const QString &programFolder = ProgramFolder());

} // namespace shell
