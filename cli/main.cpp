#include "cli/run_decoder.h"

#include <iostream>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    // Large reads from a file or a fast pipe; a slow pipe still hands over what it has.
    static char inputBuffer[1 << 20];
    std::cin.rdbuf()->pubsetbuf(inputBuffer, sizeof inputBuffer);
    return cli::RunDecoder(
        { argv + (argc > 0 ? 1 : 0), argv + argc }, std::cin, std::cout, std::cerr);
}
