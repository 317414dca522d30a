#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// The command-line listener: recordings in, the telemetry records heard in them out, as text
// lines ready for vantrel-decode or as JSON Lines with timing and certainties.
namespace cli {

// The process's side of a run.
struct ListenerStreams
{
    int input; // standard input: raw samples with --rate, else a sound file
    // Writes all of "text" to standard output; returns 0, or the errno of the failed write.
    std::function<int(std::string_view text)> writeOutput;
    std::ostream &err;
    bool progress = false; // standard error is a terminal: show how far each file has got
    // SIGINT and SIGTERM end the reading and write what was heard (the process's own run).
    bool handleSignals = false;
};

// Runs "vantrel-listen" with "args" (the arguments after the program name). Returns the exit
// status: 0 on success (also when nothing was heard), 1 when an input could not be read or
// turned out damaged (the other inputs are still heard) or a write to standard output failed
// (the run stops there), 2 for bad usage, 128 and the signal's number when SIGINT or SIGTERM
// stopped it (after writing every record heard and the summary).
int RunListener(const std::vector<std::string> &args, const ListenerStreams &streams);

} // namespace cli
