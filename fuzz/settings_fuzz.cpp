// The conf.ini reader on any bytes. Properties: a value never holds a line end nor spaces at
// its ends; a line added after the content wins for its key and leaves the other key alone; a
// line or a comment put before the content changes nothing the content sets.

#include "fuzz/fuzz_check.h"
#include "shell/settings_file.h"

#include <QByteArray>

#include <cstdint>

namespace {

bool SamePath(const shell::Settings &a, const shell::Settings &b)
{
    return a.imagePath == b.imagePath;
}

bool SameButton(const shell::Settings &a, const shell::Settings &b)
{
    return a.screenshotButton == b.screenshotButton;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const shell::Settings settings = shell::ParseSettings(content);
    if (settings.imagePath) {
        const QString &path = *settings.imagePath;
        Require(!path.contains(u'\r') && !path.contains(u'\n'), "IMAGE_PATH holds no line end");
        Require(
            !path.startsWith(u' ') && !path.endsWith(u' '), "IMAGE_PATH has no spaces at its ends");
    }

    // A last line wins for its key, whatever came before.
    const shell::Settings hidden = shell::ParseSettings(content + "\r\n screenShot = No \r\n");
    Require(hidden.screenshotButton == false, "a last SCREENSHOT line wins");
    Require(SamePath(hidden, settings), "a SCREENSHOT line leaves IMAGE_PATH alone");
    const shell::Settings moved = shell::ParseSettings(content + "\rImage_Path= /Shots/ \r");
    Require(moved.imagePath == QStringLiteral("/Shots/"), "a last IMAGE_PATH line wins");
    Require(SameButton(moved, settings), "an IMAGE_PATH line leaves SCREENSHOT alone");

    // Before the content, a first line only sets what the content does not; a comment sets
    // nothing. A byte order mark counts only at the very start, so such content is left out.
    if (!content.startsWith("\xEF\xBB\xBF")) {
        const shell::Settings first
            = shell::ParseSettings("IMAGE_PATH=/first/\r\nSCREENSHOT=YES\r\n" + content);
        Require(first.imagePath == settings.imagePath.value_or(QStringLiteral("/first/")),
            "a first IMAGE_PATH line yields to the content's");
        Require(first.screenshotButton == settings.screenshotButton.value_or(true),
            "a first SCREENSHOT line yields to the content's");
        const shell::Settings commented
            = shell::ParseSettings("#IMAGE_PATH=/no/\r#SCREENSHOT=NO\r\n" + content);
        Require(SamePath(commented, settings) && SameButton(commented, settings),
            "comment lines change nothing");
    }
    return 0;
}
