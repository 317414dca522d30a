/*
 * Wraps the raw read and write calls so that a signal arriving mid-call is retried rather than
 * reported; any other failure hands its errno back to the caller.
 */
#include "cli/stream_io.h"

#include <unistd.h>

#include <cerrno>

namespace cli {

std::size_t ReadSome(int fd, char *buffer, std::size_t size, int &error)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

int WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A write may accept only part of the text; the remainder goes round the loop again.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace cli
