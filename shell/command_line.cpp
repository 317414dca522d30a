#include "shell/command_line.h"

#include <algorithm>

namespace shell {
namespace {

constexpr const char *kHelp
    = "Usage: vantrel [--help | --version] [--db FILE]\n"
      "Decodes the CW telemetry beacon of the XW-2 satellites: paste the copied records into\n"
      "the window, one per line, to see the 41 housekeeping values of each frame and chart\n"
      "any of them over all frames.\n"
      "\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n"
      "  --db FILE  keep decoded frames in the archive FILE and chart it in the History\n"
      "             window (instead of conf.ini's ARCHIVE_FILE)\n"
      "\n"
      "Settings come from conf.ini: beside the program in a build tree; when installed, from\n"
      "/etc/xdg/vantrel/conf.ini, then ~/.config/vantrel/conf.ini. See vantrel(1).\n";

} // namespace

CommandLineAnswer AnswerCommandLine(const std::vector<std::string> &arguments)
{
    if (arguments.empty())
        return {};
    if (arguments.size() == 1 && arguments[0] == "--help")
        return { 0, kHelp, {} };
    if (arguments.size() == 1 && arguments[0] == "--version")
        return { 0, "vantrel " VANTREL_VERSION "\n", {} };
    // Only "--db FILE" goes with the window; the last one wins. "--help" and "--version" stand
    // alone.
    CommandLineAnswer answer;
    const bool firstKnown = arguments[0] == "--help" || arguments[0] == "--version";
    std::size_t unexpected = firstKnown ? 1 : arguments.size();
    const CommandLineAnswer noFile { 2, {}, "vantrel: --db needs a file name; see vantrel --help\n" };
    for (std::size_t i = firstKnown ? 1 : 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--db") {
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return noFile;
            answer.archiveFile = arguments[++i];
        } else if (argument.starts_with("--db=")) {
            if (argument.size() == 5)
                return noFile;
            answer.archiveFile = argument.substr(5);
        } else {
            unexpected = std::min(unexpected, i);
        }
    }
    if (unexpected == arguments.size())
        return answer;
    // Name the first argument that cannot stand where it is.
    const std::string &word = arguments[unexpected];
    return { 2, {}, "vantrel: unexpected argument \"" + word + "\"; see vantrel --help\n" };
}

CommandLineAnswer CheckDisplay(
    const char *display, const char *waylandDisplay, const char *platform)
{
    for (const char *variable : { display, waylandDisplay, platform }) {
        if (variable && *variable)
            return {};
    }
    return { 1, {},
        "vantrel: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set); "
        "vantrel-decode decodes logs without one\n" };
}

} // namespace shell
