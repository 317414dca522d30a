#pragma once

#include <optional>
#include <string>
#include <vector>

// What "vantrel" does with its arguments, before any window or display is needed: "--help" and
// "--version" answer on standard output and end the program; other arguments are files to open
// in the window ("--" ends the options), and any other option is refused.
namespace shell {

struct CommandLineAnswer
{
    std::optional<int> exitStatus; // set when the program ends here, without a window
    std::string output; // for standard output
    std::string error; // for standard error
    std::vector<std::string> files; // to open once the window is up
    std::optional<std::string> archiveFile {}; // "--db FILE": where the window keeps frames
};

// "arguments" without the program name. No exit status: go on, open the window and then "files";
// "--db FILE" (also "--db=FILE") names the archive.
CommandLineAnswer AnswerCommandLine(const std::vector<std::string> &arguments);

// Whether a window can open, from the environment variables DISPLAY, WAYLAND_DISPLAY and
// QT_QPA_PLATFORM (null or empty: unset). Without any of them Qt would end the program with a
// core dump; this ends it with one line and exit status 1 instead.
CommandLineAnswer CheckDisplay(
    const char *display, const char *waylandDisplay, const char *platform);

} // namespace shell
