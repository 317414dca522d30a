#include "shell/command_line.h"

namespace shell {
namespace {

constexpr const char *kHelp
    = "Usage: vantrel [--help | --version]\n"
      "Decodes the CW telemetry beacon of the XW-2 satellites: paste the copied records into\n"
      "the window, one per line, to see the 41 housekeeping values of each frame and chart\n"
      "any of them over all frames.\n"
      "\n"
      "  --help     show this help and exit\n"
      "  --version  show the version and exit\n"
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
    // Name the first argument that cannot stand where it is.
    const bool firstKnown = arguments[0] == "--help" || arguments[0] == "--version";
    const std::string &unexpected = arguments[firstKnown ? 1 : 0];
    return { 2, {}, "vantrel: unexpected argument \"" + unexpected + "\"; see vantrel --help\n" };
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
