#include "cli/run_decoder.h"

#include <iostream>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    return cli::RunDecoder(
        { argv + (argc > 0 ? 1 : 0), argv + argc }, std::cin, std::cout, std::cerr);
}
