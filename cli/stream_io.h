#pragma once

#include <cstddef>
#include <string_view>

// Reading and writing the process's own file descriptors the way the command-line tools need:
// input as it arrives, output with the system's reason when a write fails.
namespace cli {

// Reads what has arrived on "fd", up to "size" bytes, waiting only while nothing has; returns
// how many, 0 at the end. On an error returns 0 and sets "error" to its errno.
std::size_t ReadSome(int fd, char *buffer, std::size_t size, int &error);

// Writes all of "text" to "fd"; returns 0, or the errno of the write that failed.
int WriteAll(int fd, std::string_view text);

} // namespace cli
