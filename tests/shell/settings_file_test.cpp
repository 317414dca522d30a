/*
 * Checks the settings layer: ParseSettings turns raw conf.ini bytes into optional values,
 * ReadSettingsFile reads them from disk, and LoadStartSettings merges files with defaults into
 * start values. Outside a build tree, the machine files from XDG_CONFIG_DIRS, the file beside the
 * program and the user's file are merged key by key in rising importance; in a build tree only the
 * file beside the program is read. Window memory is written and read back through its own file
 * under XDG_STATE_HOME. TemporaryHome points HOME and the XDG variables at temporary folders, so
 * no real configuration is read or changed.
 */
#include "shell/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <utility>
#include <vector>

// Expected outcome of one key: absent, or set to a value.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Failure messages show "absent" apart from an empty value.
QString Describe(const std::optional<QString> &value)
{
    return value ? u'"' + *value + u'"' : QStringLiteral("absent");
}

QString Describe(const std::optional<bool> &value)
{
    // A bool is described by what it does to the screenshot button: true shows it, false hides it.
    return value ? QString(*value ? "shown" : "hidden") : QStringLiteral("absent");
}

} // namespace

// Each private slot is one test; the _data slots supply the rows their partner reads with QFETCH.
class SettingsFileTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesFile_data();
    void parsesFile();
    void missingFileKeepsDefaults();
    void readsFileFromDisk();
    void configPathIsBesideProgram();
    void tellsBuildTreeFromInstalledCopy();
    void buildTreeReadsOnlyTheFileBesideTheProgram();
    void installedCopyReadsMachineThenUserFile_data();
    void installedCopyReadsMachineThenUserFile();
    void readsFrameKeepingKeys_data();
    void readsFrameKeepingKeys();
    void frameKeepingDefaultsAndMerging();
    void portableCopyReadsTheFileBesideTheProgram_data();
    void portableCopyReadsTheFileBesideTheProgram();
    void windowMemoryIsWrittenAndReadBack();
    void windowMemoryIgnoresWhatDoesNotRead_data();
    void windowMemoryIgnoresWhatDoesNotRead();
    void windowMemoryFollowsXdgStateHome();
};

void SettingsFileTest::parsesFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<std::optional<QString>>("imagePath");
    QTest::addColumn<std::optional<bool>>("screenshotButton");

    // Empty optionals are the keys the content must leave unset.
    const std::optional<QString> noPath;
    const std::optional<bool> noButton;

    // An empty file and a file holding only line ends set nothing.
    QTest::newRow("empty file") << QByteArray() << noPath << noButton;
    QTest::newRow("only empty lines") << QByteArray("\r\n\r\n\r") << noPath << noButton;
    // Keys and YES compare without regard to case, and spaces around the equals sign are trimmed.
    QTest::newRow("lower-case screenshot no hides")
        << QByteArray("screenshot = no\r\n") << noPath << std::optional(false);
    QTest::newRow("upper-case YES shows")
        << QByteArray("SCREENSHOT=YES\r\n") << noPath << std::optional(true);
    QTest::newRow("mixed-case yes shows")
        << QByteArray("Screenshot = yes\r\n") << noPath << std::optional(true);
    // Only YES, in any case, shows the button; any other value, TRUE included, hides it.
    QTest::newRow("any other value hides")
        << QByteArray("SCREENSHOT=TRUE\r\n") << noPath << std::optional(false);
    // Values keep their letter case and are taken as written, with or without a trailing
    // separator.
    QTest::newRow("image path keeps its letter case")
        << QByteArray("image_path = /home/ann/Shots/\r\n")
        << std::optional<QString>("/home/ann/Shots/") << noButton;
    QTest::newRow("image path without trailing separator stays as written") << QByteArray(
        "IMAGE_PATH=D:\\SHOTS\r\n") << std::optional<QString>("D:\\SHOTS") << noButton;
    // The line splits at its first equals sign, and the trailing space of the value is trimmed.
    QTest::newRow("value keeps text after a second equals sign")
        << QByteArray("IMAGE_PATH = /a=b/ \r\n") << std::optional<QString>("/a=b/") << noButton;
    // Trimming takes only spaces: a leading tab stays in the key, which then matches nothing.
    QTest::newRow("tabs are not trimmed, so the key does not match")
        << QByteArray("\tSCREENSHOT=NO\r\n") << noPath << noButton;
    QTest::newRow("tab inside the value stays")
        << QByteArray("IMAGE_PATH=\t/x/\r\n") << std::optional<QString>("\t/x/") << noButton;
    // A line whose first byte is # is a comment.
    QTest::newRow("comment is skipped") << QByteArray("#SCREENSHOT=NO\r\n") << noPath << noButton;
    // After its leading spaces are trimmed, the key is #SCREENSHOT, which is unknown, so the line
    // is skipped all the same.
    QTest::newRow("comment with leading space is the key #SCREENSHOT, ignored")
        << QByteArray("  #SCREENSHOT=NO\r\n") << noPath << noButton;
    QTest::newRow("line without equals is dropped")
        << QByteArray("SCREENSHOT NO\r\nIMAGE_PATH=/p/\r\n") << std::optional<QString>("/p/")
        << noButton;
    // Keys may repeat, and each later line overwrites the value of the earlier one.
    QTest::newRow("last line of a key wins")
        << QByteArray("SCREENSHOT=NO\r\nIMAGE_PATH=/a/\r\nSCREENSHOT=YES\r\nIMAGE_PATH=/b/\r\n")
        << std::optional<QString>("/b/") << std::optional(true);
    QTest::newRow("unknown keys are ignored")
        << QByteArray("COLOUR=RED\r\nSCREENSHOT=NO\r\n") << noPath << std::optional(false);
    // CR, LF and CR LF each end a line, and a last line without an ending is still read.
    QTest::newRow("CR alone ends a line") << QByteArray("IMAGE_PATH=/a/\rSCREENSHOT=NO\r")
                                          << std::optional<QString>("/a/") << std::optional(false);
    QTest::newRow("last line without line end is read")
        << QByteArray("SCREENSHOT=NO") << noPath << std::optional(false);
    QTest::newRow("LF ends a line like CR LF")
        << QByteArray("SCREENSHOT=NO\nIMAGE_PATH=/a/\n") << std::optional<QString>("/a/")
        << std::optional(false);
    QTest::newRow("SCREENSHOT=YES before an LF shows the button")
        << QByteArray("SCREENSHOT=YES\nX=1\n") << noPath << std::optional(true);
    QTest::newRow("an LF-ended image path holds no line break")
        << QByteArray("IMAGE_PATH=/some/folder/\nSCREENSHOT=NO\n")
        << std::optional<QString>("/some/folder/") << std::optional(false);
    QTest::newRow("a commented example saved with LF")
        << QByteArray("# Folder prefix for screenshots\nIMAGE_PATH = /home/ann/xw2-shots/\n"
                      "# YES shows the screenshot button\nSCREENSHOT = NO\n")
        << std::optional<QString>("/home/ann/xw2-shots/") << std::optional(false);
    // LF followed by CR is two endings with an empty line between them, which is skipped.
    QTest::newRow("LF CR is two line ends")
        << QByteArray("SCREENSHOT=NO\n\rIMAGE_PATH=/a/") << std::optional<QString>("/a/")
        << std::optional(false);
    // Only a leading ~/ expands to the home folder; a tilde anywhere else is literal.
    QTest::newRow("~/ stands for the home folder")
        << QByteArray("IMAGE_PATH = ~/shots/\n")
        << std::optional<QString>(QDir::homePath() + "/shots/") << noButton;
    QTest::newRow("~ elsewhere stays as written")
        << QByteArray("IMAGE_PATH = ~ann/a~/\n") << std::optional<QString>("~ann/a~/") << noButton;
    // CR ends the first line, then CR LF ends an empty one.
    QTest::newRow("CR CR LF leaves an empty line between")
        << QByteArray("SCREENSHOT=NO\r\r\nIMAGE_PATH=/a/") << std::optional<QString>("/a/")
        << std::optional(false);
    // An empty value is present, not absent: it sets an empty prefix.
    QTest::newRow("empty value sets an empty prefix")
        << QByteArray("IMAGE_PATH=\r\n") << std::optional<QString>("") << noButton;
    // A UTF-8 byte order mark at the start is skipped, so the first key still matches, and the
    // value decodes as UTF-8.
    QTest::newRow("UTF-8 path with byte order mark")
        << QByteArray("\xEF\xBB\xBFIMAGE_PATH=/home/J\xC3\xB6rg/\r\n")
        << std::optional<QString>(QString::fromUtf8("/home/J\xC3\xB6rg/")) << noButton;

    // Hand-edited or damaged files.
    QTest::newRow("broken UTF-8 inside a value becomes a replacement character")
        << QByteArray("IMAGE_PATH=/a\xFF/\r\n")
        << std::optional<QString>(QString::fromUtf8("/a\xEF\xBF\xBD/")) << noButton;
    // Invalid UTF-8 becomes the replacement character U+FFFD, inside a value and also when an
    // incomplete sequence ends the file.
    QTest::newRow("broken UTF-8 at the very end is not dropped")
        << QByteArray("IMAGE_PATH=/a\xE7")
        << std::optional<QString>(QString::fromUtf8("/a\xEF\xBF\xBD")) << noButton;
    // The length 34 is given because the literal holds NUL bytes: 18 bytes for the image line and
    // 16 for the screenshot line. NUL stays in both values, and NO followed by NUL still hides the
    // button since it is not YES.
    QTest::newRow("NUL bytes stay in the value")
        << QByteArray("IMAGE_PATH=/a\0b/\r\nSCREENSHOT=NO\0\r\n", 34)
        << std::optional<QString>(QString("/a") + QChar(0) + "b/") << std::optional(false);
    // All 256 byte values in order include line ends and an equals sign, yet no line forms a known
    // key.
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(static_cast<char>(b));
    QTest::newRow("every byte value once sets nothing") << everyByte << noPath << noButton;
    // Ten million bytes show that a line has no length limit.
    const QByteArray huge(10'000'000, 'x');
    // The long line without an equals sign is dropped, and the CR after it still ends it, so the
    // following key is read.
    QTest::newRow("a line of 10 MB without equals is dropped, the next is read")
        << huge + "\rSCREENSHOT=NO" << noPath << std::optional(false);
    QTest::newRow("an image path of 10 MB is kept whole")
        << "IMAGE_PATH=/" + huge + "/\r\n"
        << std::optional<QString>('/' + QString(huge) + '/') << noButton;
}

void SettingsFileTest::parsesFile()
{
    QFETCH(QByteArray, content);
    QFETCH(std::optional<QString>, imagePath);
    QFETCH(std::optional<bool>, screenshotButton);

    const shell::Settings settings = shell::ParseSettings(content);
    // Comparing descriptions instead of the optionals puts readable text in a failure message.
    QCOMPARE(Describe(settings.imagePath), Describe(imagePath));
    QCOMPARE(Describe(settings.screenshotButton), Describe(screenshotButton));
}

void SettingsFileTest::missingFileKeepsDefaults()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A missing file leaves every key absent, as an empty file would.
    const shell::Settings missing = shell::ReadSettingsFile(folder.filePath("conf.ini"));
    QCOMPARE(Describe(missing.imagePath), "absent");
    QCOMPARE(Describe(missing.screenshotButton), "absent");

    // A folder in the file's place cannot be read as text either.
    QVERIFY(QDir(folder.path()).mkdir("conf.ini"));
    const shell::Settings folderInstead = shell::ReadSettingsFile(folder.filePath("conf.ini"));
    QCOMPARE(Describe(folderInstead.imagePath), "absent");
    QCOMPARE(Describe(folderInstead.screenshotButton), "absent");
}

void SettingsFileTest::readsFileFromDisk()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath("conf.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A comment, CR LF endings and a lower-case no, as a hand-written file might hold.
    file.write("# shots\r\nIMAGE_PATH = /tmp/Shots/\r\nSCREENSHOT = no\r\n");
    file.close();

    const shell::Settings settings = shell::ReadSettingsFile(file.fileName());
    QCOMPARE(Describe(settings.imagePath), "\"/tmp/Shots/\"");
    QCOMPARE(Describe(settings.screenshotButton), "hidden");
}

void SettingsFileTest::configPathIsBesideProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
    // ProgramFolder is the folder of the running binary, ConfigPath names conf.ini in it, and
    // DefaultImagePath is that folder with a trailing slash.
    QCOMPARE(shell::ProgramFolder(), folder);
    QCOMPARE(shell::ConfigPath(), folder + "/conf.ini");
    QCOMPARE(shell::DefaultImagePath(), folder + "/");
}

namespace {

// A home and machine-wide configuration folders of their own, restored on leaving. The second
// machine folder comes first in XDG_CONFIG_DIRS, so it is the more important one.
class TemporaryHome
{
public:
    // Members are initialised in declaration order, so both temporary folders exist and the
    // environment is saved before the body changes it.
    TemporaryHome()
        : m_saved { { "HOME", qgetenv("HOME") }, { "XDG_CONFIG_HOME", qgetenv("XDG_CONFIG_HOME") },
            { "XDG_CONFIG_DIRS", qgetenv("XDG_CONFIG_DIRS") } }
    {
        // HOME points into the temporary folder, and with XDG_CONFIG_HOME unset the user's
        // configuration falls under HOME/.config.
        qputenv("HOME", m_home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        // Listing folder 2 before folder 1 makes it the more important machine folder.
        qputenv("XDG_CONFIG_DIRS", (MachineFolder(2) + ':' + MachineFolder(1)).toLocal8Bit());
    }
    ~TemporaryHome()
    {
        // Each variable goes back to its saved value; a null value, which qgetenv gives for an
        // unset variable, unsets it again.
        for (const auto &[name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    QString Path() const { return m_home.path(); }
    // The numbered subfolder is only a path; WriteFile creates it when a file is written there.
    QString MachineFolder(int n) const { return m_machine.filePath(QString::number(n)); }

private:
    QTemporaryDir m_home;
    QTemporaryDir m_machine;
    // Names and earlier values of the three variables the constructor changes.
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};

void WriteFile(const QString &path, const QByteArray &content)
{
    // Missing parent folders are created first, since configuration paths nest folders that the
    // temporary folders do not yet hold.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // On failure QVERIFY records it and returns from this helper, not from the test; the file
    // closes when it leaves scope.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

void SettingsFileTest::tellsBuildTreeFromInstalledCopy()
{
    // The test binary itself runs from the build tree, while a fresh temporary folder and an empty
    // path do not count as one.
    QVERIFY(shell::RunsFromBuildTree(QCoreApplication::applicationDirPath()));
    QTemporaryDir elsewhere;
    QVERIFY(!shell::RunsFromBuildTree(elsewhere.path()));
    QVERIFY(!shell::RunsFromBuildTree(QString()));
}

void SettingsFileTest::buildTreeReadsOnlyTheFileBesideTheProgram()
{
    // With the build-tree flag set, the user and machine files both hide the button, yet it stays
    // shown and the image path defaults to the program folder, so neither file is read.
    const TemporaryHome home;
    QTemporaryDir program;
    WriteFile(shell::UserConfigPath(), "SCREENSHOT = no\r");
    WriteFile(home.MachineFolder(1) + "/vantrel/conf.ini", "SCREENSHOT = no\r");
    shell::StartSettings start = shell::LoadStartSettings(program.path(), true);
    QCOMPARE(start.imagePath, program.path() + "/");
    QVERIFY(start.screenshotButton);

    // Only the file beside the program counts: it sets the path, and the button keeps its default
    // because nothing else is read.
    WriteFile(program.filePath("conf.ini"), "IMAGE_PATH = /srv/Shots/\r");
    start = shell::LoadStartSettings(program.path(), true);
    QCOMPARE(start.imagePath, QStringLiteral("/srv/Shots/"));
    QVERIFY(start.screenshotButton);
}

void SettingsFileTest::installedCopyReadsMachineThenUserFile_data()
{
    // Files that are empty here are not written. "~" in the expected path is the home folder.
    QTest::addColumn<QByteArray>("lessImportantMachine");
    QTest::addColumn<QByteArray>("moreImportantMachine");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<bool>("screenshotButton");

    // With no file at all, the image path is the Pictures folder in the home folder and the button
    // is shown.
    QTest::newRow("no file: the pictures folder, the button shown")
        << QByteArray() << QByteArray() << QByteArray() << "~/Pictures/" << true;
    QTest::newRow("the machine-wide file alone")
        << QByteArray("IMAGE_PATH = /srv/Shots/\rSCREENSHOT = no\r") << QByteArray() << QByteArray()
        << "/srv/Shots/" << false;
    // Files merge key by key: the user's SCREENSHOT replaces the machine's, while the machine's
    // IMAGE_PATH stays.
    QTest::newRow("the user's key wins, the machine's other key stands")
        << QByteArray("IMAGE_PATH = /srv/Shots/\rSCREENSHOT = no\r") << QByteArray()
        << QByteArray("SCREENSHOT = yes\r") << "/srv/Shots/" << true;
    QTest::newRow("the user's image path wins")
        << QByteArray("IMAGE_PATH = /srv/Shots/\r") << QByteArray()
        << QByteArray("image_path = /home/ann/XW2/\r") << "/home/ann/XW2/" << true;
    // The more important machine folder supplies IMAGE_PATH; the less important one still supplies
    // SCREENSHOT, which nothing else sets.
    QTest::newRow("the first folder of XDG_CONFIG_DIRS wins over a later one")
        << QByteArray("IMAGE_PATH = /later/\rSCREENSHOT = no\r")
        << QByteArray("IMAGE_PATH = /first/\r") << QByteArray() << "/first/" << false;
}

void SettingsFileTest::installedCopyReadsMachineThenUserFile()
{
    QFETCH(QByteArray, lessImportantMachine);
    QFETCH(QByteArray, moreImportantMachine);
    QFETCH(QByteArray, user);
    QFETCH(QString, imagePath);
    QFETCH(bool, screenshotButton);

    const TemporaryHome home;
    // The three files in order of rising importance, under the temporary machine folders and the
    // temporary home.
    const std::pair<QString, QByteArray> files[] = {
        { home.MachineFolder(1) + "/vantrel/conf.ini", lessImportantMachine },
        { home.MachineFolder(2) + "/vantrel/conf.ini", moreImportantMachine },
        { home.Path() + "/.config/vantrel/conf.ini", user },
    };
    for (const auto &[path, content] : files) {
        if (!content.isEmpty())
            WriteFile(path, content);
    }
    QTemporaryDir program;
    const shell::StartSettings start = shell::LoadStartSettings(program.path(), false);
    // Replacing ~ here rather than in the data uses the temporary home, which exists only while
    // this test runs.
    imagePath.replace(u'~', home.Path());
    QCOMPARE(start.imagePath, imagePath);
    QCOMPARE(start.screenshotButton, screenshotButton);
    // The folder, given or default, waits for the first screenshot; nothing is made at start.
    QVERIFY(start.makeImageFolder);
    QVERIFY(!QFileInfo::exists(home.Path() + "/Pictures"));
}

void SettingsFileTest::readsFrameKeepingKeys_data()
{
    // "key=value" pairs of what the file set, in the order of Settings; absent keys left out.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // A file that sets only SCREENSHOT leaves all of these keys absent.
    QTest::newRow("nothing set") << QByteArray("SCREENSHOT = NO\n") << QStringList();
    QTest::newRow("archive off, any case")
        << QByteArray("archive = no\n") << QStringList { "archive=no" };
    QTest::newRow("archive on") << QByteArray("Archive=Yes\n") << QStringList { "archive=yes" };
    // The value's surrounding spaces are trimmed, its case is kept, and a leading ~/ expands to
    // the home folder.
    QTest::newRow("archive file keeps its case, ~/ is the home folder")
        << QByteArray("ARCHIVE_FILE = ~/Telemetry/XW2.sqlite \n")
        << QStringList { "file=" + QDir::homePath() + "/Telemetry/XW2.sqlite" };
    // The SIDS keys match in any case, while their values keep theirs.
    QTest::newRow("forwarding keys keep their case")
        << QByteArray("SIDS = yes\nsids_url = https://db.example.org/api/telemetry/\n"
                      "SIDS_CALLSIGN = dl1abc\nSIDS_LOCATOR = longLat\n"
                      "SIDS_LATITUDE = 48.1N\nSIDS_LONGITUDE = 11.6e\n")
        << QStringList { "sids=yes", "url=https://db.example.org/api/telemetry/",
               "call=dl1abc", "locator=longLat", "lat=48.1N", "lon=11.6e" };
    // SIDS is on only for YES, so on turns it off.
    QTest::newRow("anything but YES turns forwarding off")
        << QByteArray("SIDS = on\n") << QStringList { "sids=no" };
    QTest::newRow("the last line wins")
        << QByteArray("ARCHIVE=NO\nARCHIVE_FILE=/a\nARCHIVE=YES\nARCHIVE_FILE=/b\n")
        << QStringList { "archive=yes", "file=/b" };
}

void SettingsFileTest::readsFrameKeepingKeys()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    const shell::Settings s = shell::ParseSettings(content);
    QStringList found;
    const auto yesNo = [](bool on) { return QString(on ? "yes" : "no"); };
    if (s.archive)
        found << "archive=" + yesNo(*s.archive);
    if (s.archiveFile)
        found << "file=" + *s.archiveFile;
    if (s.sids)
        found << "sids=" + yesNo(*s.sids);
    // Pointers let one loop report the five optional text keys in order, skipping the absent ones.
    const std::pair<const char *, const std::optional<QString> *> texts[] = { { "url", &s.sidsUrl },
        { "call", &s.sidsCallSign }, { "locator", &s.sidsLocator }, { "lat", &s.sidsLatitude },
        { "lon", &s.sidsLongitude } };
    for (const auto &[name, value] : texts) {
        if (*value)
            found << QString(name) + '=' + **value;
    }
    // Comparing whole lists checks both the values and that nothing extra was set.
    QCOMPARE(found, expected);
}

void SettingsFileTest::frameKeepingDefaultsAndMerging()
{
    const TemporaryHome home;
    QTemporaryDir program;
    // With no file anywhere, archiving is on, the archive file is empty and forwarding is off.
    shell::StartSettings start = shell::LoadStartSettings(program.path(), false);
    QVERIFY(start.archive);
    QVERIFY(start.archiveFile.isEmpty());
    QVERIFY(!start.sids);

    // The machine sets the station, the user turns forwarding on and keeps no archive file.
    WriteFile(home.MachineFolder(1) + "/vantrel/conf.ini",
        "SIDS_CALLSIGN = DL1ABC\nSIDS_URL = http://machine/\nARCHIVE_FILE = /srv/f.sqlite\n");
    WriteFile(shell::UserConfigPath(), "SIDS = YES\nSIDS_URL = http://user/\nARCHIVE = NO\n");
    start = shell::LoadStartSettings(program.path(), false);
    QVERIFY(!start.archive);
    // ARCHIVE=NO from the user does not remove the machine's ARCHIVE_FILE; the two keys merge
    // separately.
    QCOMPARE(start.archiveFile, QStringLiteral("/srv/f.sqlite"));
    QVERIFY(start.sids);
    QCOMPARE(start.sidsCallSign, QStringLiteral("DL1ABC"));
    // The user's SIDS_URL overrides the machine's, while the machine's call sign stays.
    QCOMPARE(start.sidsUrl, QStringLiteral("http://user/"));

    // In the build tree only this file counts: archiving is back to its default on, and the
    // machine's call sign is gone.
    WriteFile(program.filePath("conf.ini"), "ARCHIVE_FILE = /tree.sqlite\nSIDS = YES\n");
    start = shell::LoadStartSettings(program.path(), true);
    QCOMPARE(start.archiveFile, QStringLiteral("/tree.sqlite"));
    QVERIFY(start.archive);
    QVERIFY(start.sids);
    QVERIFY(start.sidsCallSign.isEmpty());
}

void SettingsFileTest::portableCopyReadsTheFileBesideTheProgram_data()
{
    QTest::addColumn<QByteArray>("machine");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<bool>("screenshotButton");

    const QByteArray beside("IMAGE_PATH = /stick/shots/\nSCREENSHOT = no\n");
    // Outside the build tree, the file beside the program is read over the machine file and under
    // the user's file.
    QTest::newRow("the file beside the program alone")
        << QByteArray() << QByteArray() << "/stick/shots/" << false;
    QTest::newRow("it wins over the machine-wide file")
        << QByteArray("IMAGE_PATH = /srv/Shots/\rSCREENSHOT = yes\r") << QByteArray()
        << "/stick/shots/" << false;
    QTest::newRow("the user's file wins over it")
        << QByteArray() << QByteArray("SCREENSHOT = yes\n") << "/stick/shots/" << true;
}

void SettingsFileTest::portableCopyReadsTheFileBesideTheProgram()
{
    QFETCH(QByteArray, machine);
    QFETCH(QByteArray, user);
    QFETCH(QString, imagePath);
    QFETCH(bool, screenshotButton);

    const TemporaryHome home;
    if (!machine.isEmpty())
        WriteFile(home.MachineFolder(1) + "/vantrel/conf.ini", machine);
    if (!user.isEmpty())
        WriteFile(home.Path() + "/.config/vantrel/conf.ini", user);
    QTemporaryDir program;
    // Every row writes the same file beside the program; only the machine and user files vary.
    WriteFile(program.filePath("conf.ini"), "IMAGE_PATH = /stick/shots/\nSCREENSHOT = no\n");

    const shell::StartSettings start = shell::LoadStartSettings(program.path(), false);
    QCOMPARE(start.imagePath, imagePath);
    QCOMPARE(start.screenshotButton, screenshotButton);
}

void SettingsFileTest::windowMemoryIsWrittenAndReadBack()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("state/vantrel/window.ini");
    // Without a file, no position is remembered.
    QVERIFY(!shell::ReadWindowMemory(path).position);

    shell::WindowMemory memory;
    memory.SetFolder(shell::FileKind::Text, "/home/ann/logs");
    // A folder holding " = " must come back unchanged.
    memory.SetFolder(shell::FileKind::Recording, "/home/ann/passes = 2026");
    memory.SetFolder(shell::FileKind::Csv, "/tmp");
    // A negative x coordinate must come back unchanged as well.
    memory.position = QPoint(-12, 340);
    memory.channel = 10;
    // The nested folders in the path do not exist yet, so writing must create them.
    QVERIFY(shell::WriteWindowMemory(path, memory));

    const shell::WindowMemory read = shell::ReadWindowMemory(path);
    QCOMPARE(read.Folder(shell::FileKind::Text), QStringLiteral("/home/ann/logs"));
    QCOMPARE(read.Folder(shell::FileKind::Recording), QStringLiteral("/home/ann/passes = 2026"));
    QCOMPARE(read.Folder(shell::FileKind::Csv), QStringLiteral("/tmp"));
    QCOMPARE(read.position, std::optional(QPoint(-12, 340)));
    QCOMPARE(read.channel, std::optional(10));
}

void SettingsFileTest::windowMemoryIgnoresWhatDoesNotRead_data()
{
    QTest::addColumn<QByteArray>("content");
    // A single number is not a position, and x is not a channel.
    QTest::newRow("position of one number") << QByteArray("POSITION = 12\nCHANNEL = x\n");
    // Words are not coordinates; the test also expects a channel of 41 to stay unset, while 10
    // reads back in the test above.
    QTest::newRow("words") << QByteArray("POSITION = a,b\nCHANNEL = 41\n");
    // Empty coordinates and a negative channel are both rejected.
    QTest::newRow("negative channel") << QByteArray("POSITION = ,\nCHANNEL = -1\n");
    // The length is given because the bytes start with NUL.
    QTest::newRow("binary") << QByteArray("\0\xff\xfe=\x01", 5);
}

void SettingsFileTest::windowMemoryIgnoresWhatDoesNotRead()
{
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    const QString path = folder.filePath("window.ini");
    WriteFile(path, content);
    const shell::WindowMemory read = shell::ReadWindowMemory(path);
    // Values that do not read leave position and channel unset rather than giving zero.
    QVERIFY(!read.position);
    QVERIFY(!read.channel);
}

void SettingsFileTest::windowMemoryFollowsXdgStateHome()
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // The path follows XDG_STATE_HOME when it is set.
    qputenv("XDG_STATE_HOME", "/var/state-of-ann");
    QCOMPARE(shell::WindowMemoryPath(), QStringLiteral("/var/state-of-ann/vantrel/window.ini"));
    qunsetenv("XDG_STATE_HOME");
    // When it is unset, the path falls back to .local/state in the home folder.
    QCOMPARE(shell::WindowMemoryPath(), QDir::homePath() + "/.local/state/vantrel/window.ini");
    // The variable is restored only if it was set before; otherwise it is already unset.
    if (!saved.isNull())
        qputenv("XDG_STATE_HOME", saved);
}

// QTEST_GUILESS_MAIN builds a QCoreApplication, enough for applicationDirPath and file access
// without widgets.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "settings_file_test.moc"
