#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QByteArray;

// "conf.ini": the folder prefix for screenshots and whether the screenshot button is shown, where
// decoded frames are kept and whether they are passed on to a telemetry database (SiDS). A
// build tree reads the one beside the program; an installed copy reads the machine-wide one, one
// beside the program when there is one (a portable copy) and the per-user one. The program reads
// them once at start and never writes them.
//
// What the window remembers between runs (the last folder of each kind of file, its position,
// the last channel picked) lives apart from them, in a state file the program writes.
namespace shell {

// What the file set. An empty member means the key was absent, so the caller keeps its default.
struct Settings
{
    std::optional<QString> imagePath;
    std::optional<bool> screenshotButton;
    std::optional<bool> archive; // "ARCHIVE": keep every decoded frame
    std::optional<QString> archiveFile; // "ARCHIVE_FILE"
    std::optional<bool> sids; // "SIDS": forward frames
    std::optional<QString> sidsUrl; // "SIDS_URL"
    std::optional<QString> sidsCallSign; // "SIDS_CALLSIGN"
    std::optional<QString> sidsLocator; // "SIDS_LOCATOR"
    std::optional<QString> sidsLatitude; // "SIDS_LATITUDE"
    std::optional<QString> sidsLongitude; // "SIDS_LONGITUDE"
};

// Reads the text of "conf.ini", decoded as UTF-8 (a leading byte order mark is skipped). Lines end
// with CR, CR LF or LF. A line whose first character is "#" and an empty line are skipped, a line
// without "=" is dropped. The key is the text before the first "=", spaces (not tabs) trimmed;
// keys and the YES/NO values ("SCREENSHOT", "ARCHIVE", "SIDS") are case-insensitive, the other
// values keep their letter case, and a leading "~/" in "IMAGE_PATH" or "ARCHIVE_FILE" stands for
// the user's home folder. The last line of a key wins; other keys are ignored.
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

// True when "programFolder" is the folder the build put the program in: a build tree, whose
// conf.ini sits beside the program. Anywhere else the program counts as installed.
bool RunsFromBuildTree(const QString &programFolder);

// The per-user conf.ini: "~/.config/vantrel/conf.ini" (or under $XDG_CONFIG_HOME).
QString UserConfigPath();

// The conf.ini files an installed copy reads, in reading order: the machine-wide ones first
// ("/etc/xdg/vantrel/conf.ini", or one in each folder of $XDG_CONFIG_DIRS, the least important
// first), the per-user one last, so that its keys win.
QStringList InstalledConfigPaths();

// The user's pictures folder, with a trailing separator. It may not exist yet.
QString PicturesImagePath();

// "later" read after "first", as if one file: a key set in "later" wins.
Settings MergeSettings(const Settings &first, const Settings &later);

// What the window starts with.
struct StartSettings
{
    QString imagePath;
    bool screenshotButton = true;
    // The image path's folder may not exist yet: the first screenshot makes it.
    bool makeImageFolder = false;
    // Off unless LoadStartSettings turns it on: a window made in a test keeps nothing.
    bool archive = false;
    QString archiveFile {}; // empty: the archive's default file
    bool sids = false;
    QString sidsUrl {}, sidsCallSign {}, sidsLocator {}, sidsLatitude {}, sidsLongitude {};
};

// What the program in "programFolder" starts with. From a build tree: its conf.ini over the
// defaults (that folder, the button shown). Installed: the machine-wide files, then a conf.ini
// beside the program if there is one, then the per-user file, over the defaults (the user's
// pictures folder, the button shown); nothing is created at start. The screenshot folder, given
// or default, is made by the first screenshot that needs it.
StartSettings LoadStartSettings(const QString &programFolder, bool buildTree);
// The same for the running program.
StartSettings LoadStartSettings();

// The kinds of file the window opens or saves, each remembered in its own last folder.
enum class FileKind { Text, Recording, Csv };

// What the window remembers between runs. Not the text: frames are kept elsewhere.
struct WindowMemory
{
    QString textFolder;
    QString recordingFolder;
    QString csvFolder;
    std::optional<QPoint> position; // the window frame's top-left corner
    std::optional<int> channel; // the channel last picked, 0 to 40

    QString Folder(FileKind kind) const;
    void SetFolder(FileKind kind, const QString &folder);
};

// "$XDG_STATE_HOME/vantrel/window.ini", by default "~/.local/state/vantrel/window.ini".
QString WindowMemoryPath();

// Reads the state file at "path", in conf.ini's format (keys TEXT_FOLDER, RECORDING_FOLDER,
// CSV_FOLDER, POSITION as "x,y", CHANNEL). A missing file, a missing key or a value that does not
// read gives an empty member.
WindowMemory ReadWindowMemory(const QString &path);

// Writes "memory" to "path" whole or not at all, making its folder. False when it could not.
bool WriteWindowMemory(const QString &path, const WindowMemory &memory);

} // namespace shell
