#pragma once

#include "archive/forwarder.h"

#include <iosfwd>
#include <string>
#include <vector>

// vantrel-archive: adds telemetry text and the listener's JSON Lines to the frame archive,
// exports, counts and checks it, and forwards its heard frames to a telemetry database.
namespace cli {

// Runs "vantrel-archive" with "args" (the arguments after the program name); "in" stands for
// standard input ("-"). Returns the exit status: 0 on success, 1 when a file, the archive or the
// server failed (the rest is still done where it can be), 2 for bad usage. "post" stands in for
// libcurl when given.
int RunArchive(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
    std::ostream &err, const archive::HttpPost &post = {});

} // namespace cli
