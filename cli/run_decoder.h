#pragma once

#include "cli/line_splitter.h"

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// The command-line decoder: telemetry text files in, one CSV row or JSON line per record out.
// main.cpp only hands it the process's arguments and streams.
namespace cli {

// The process's side of a run.
struct DecoderStreams
{
    // Reads standard input as it arrives, like ReadChunk; on an error returns 0 and sets
    // "error" to its errno.
    std::function<std::size_t(char *buffer, std::size_t size, int &error)> readInput;
    // Writes all of "text" to standard output; returns 0, or the errno of the failed write.
    std::function<int(std::string_view text)> writeOutput;
    std::ostream &err;
};

// How a run cuts its input into blocks for the decoding threads. The output does not depend on
// it; tests make blocks small so that lines and records cross many of them.
struct DecoderTuning
{
    std::size_t blockSize = 0; // bytes of input per block; 0: a size suited to the format
};

// Runs "vantrel-decode" with "args" (the arguments after the program name). Files named in
// "args" are opened by name and read as they arrive (a named pipe too); "-" or no file at all
// reads standard input. Records go to standard output, the optional report and the summary line
// to "err". Returns the exit status: 0 on success, 1 when an input could not be read (the other
// inputs are still decoded) or when a write to standard output failed (the run stops there),
// 2 for bad usage.
int RunDecoder(const std::vector<std::string> &args, const DecoderStreams &streams,
    const DecoderTuning &tuning = {});

// The same with streams in place of the process's own: "in" for standard input, "out" for
// standard output.
int RunDecoder(
    const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err);

} // namespace cli
