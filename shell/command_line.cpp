/*
 * Reads the program's arguments into an answer before any window exists. A lone --help or
 * --version gives its text. Otherwise arguments are scanned left to right for an archive file and
 * file names, and the first bad one ends the scan with a message naming it. CheckDisplay
 * separately reports whether any of three display variables is set.
 */
#include "shell/command_line.h"

namespace shell {
namespace {

constexpr const char *kHelp
    = "Usage: vantrel [--db FILE] [FILE...] | --help | --version\n"
      "Decodes the CW telemetry beacon of the XW-2 satellites: paste the copied records into\n"
      "the window, one per line, to see the 41 housekeeping values of each frame and chart\n"
      "any of them over all frames.\n"
      "\n"
      "  FILE       a text file to open into the paste box, or a recording (WAV, FLAC, Ogg)\n"
      "             to hear; several text files are opened one below the other\n"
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
    if (arguments.size() == 1 && arguments[0] == "--help")
        return { 0, kHelp, {}, {} };
    if (arguments.size() == 1 && arguments[0] == "--version")
        return { 0, "vantrel " VANTREL_VERSION "\n", {}, {} };
    const auto refuse = [](const std::string &argument) {
        return CommandLineAnswer { 2, {},
            "vantrel: unexpected argument \"" + argument + "\"; see vantrel --help\n", {} };
    };
    // "--help" and "--version" stand alone: name what follows them.
    if (!arguments.empty() && (arguments[0] == "--help" || arguments[0] == "--version"))
        return refuse(arguments[1]);
    const CommandLineAnswer noFile { 2, {}, "vantrel: --db needs a file name; see vantrel --help\n",
        {} };
    CommandLineAnswer answer;
    bool options = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        // After "--", every argument, even one starting with "-", is taken as a file; an empty one
        // is still refused.
        if (options && argument == "--") {
            options = false;
            continue;
        }
        // The archive for this run; the last one named wins.
        if (options && argument == "--db") {
            // The name must be the next argument and non-empty: "--db a.db x.txt --db=b.db" yields
            // archive b.db and the file x.txt.
            if (i + 1 == arguments.size() || arguments[i + 1].empty())
                return noFile;
            answer.archiveFile = arguments[++i];
            continue;
        }
        if (options && argument.starts_with("--db=")) {
            // "--db=" with nothing after the sign is five characters long and names no file.
            if (argument.size() == 5)
                return noFile;
            answer.archiveFile = argument.substr(5);
            continue;
        }
        // "--help" among files, Qt's own options, "-" for standard input and "": all refused.
        if (argument.empty() || (options && argument.front() == '-'))
            return refuse(argument);
        // Files keep the order in which they were given.
        answer.files.push_back(argument);
    }
    return answer;
}

CommandLineAnswer CheckDisplay(
    const char *display, const char *waylandDisplay, const char *platform)
{
    for (const char *variable : { display, waylandDisplay, platform }) {
        // A variable counts only when it is set and non-empty; the first such one ends the check
        // with a default answer.
        if (variable && *variable)
            return {};
    }
    return { 1, {},
        "vantrel: no graphical session (DISPLAY and WAYLAND_DISPLAY are not set); "
        "vantrel-decode decodes logs without one\n",
        {} };
}

} // namespace shell
