/*
 * Runs the listener on the process's own streams: standard input's descriptor, a standard output
 * writer, std::cerr and whether standard error is a terminal; the status RunListener returns
 * becomes the exit status.
 */
#include "cli/run_listener.h"
#include "cli/stream_io.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    // The streams are aggregate-initialized in field order, so these five values must follow the
    // order in which ListenerStreams declares its fields.
    const cli::ListenerStreams streams {
        STDIN_FILENO,
        [](std::string_view text) { return cli::WriteAll(STDOUT_FILENO, text); },
        std::cerr,
        ::isatty(STDERR_FILENO) == 1,
        true,
    };
    return cli::RunListener({ argv + (argc > 0 ? 1 : 0), argv + argc }, streams);
}
