#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The command-line decoder: telemetry text files in, one CSV row or JSON line per record out.
// main.cpp only hands it the process's arguments and streams.
namespace cli {

// Runs "vantrel-decode" with "args" (the arguments after the program name). Files named in
// "args" are opened by name; "-" or no file at all reads "in". Records go to "out", the
// optional report and the summary line to "err". Returns the exit status: 0 on success, 1 when
// an input could not be read (the other inputs are still decoded), 2 for bad usage.
int RunDecoder(
    const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace cli
