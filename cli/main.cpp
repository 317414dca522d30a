/*
 * Runs the decoder on the process's own streams: a reader over standard input that reports errors
 * through its third argument, a writer to standard output, and std::cerr; the status RunDecoder
 * returns becomes the exit status.
 */
#include "cli/run_decoder.h"
#include "cli/stream_io.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    const cli::DecoderStreams streams {
        [](char *buffer, std::size_t size, int &error) {
            return cli::ReadSome(STDIN_FILENO, buffer, size, error);
        },
        [](std::string_view text) { return cli::WriteAll(STDOUT_FILENO, text); },
        std::cerr,
    };
    return cli::RunDecoder({ argv + (argc > 0 ? 1 : 0), argv + argc }, streams);
}
