/*
 * Runs the archive command with the program's arguments, minus its name, and the standard streams.
 */
#include "cli/run_archive.h"

#include <iostream>

int main(int argc, char **argv)
{
    std::ios::sync_with_stdio(false);
    return cli::RunArchive({ argv + (argc > 0 ? 1 : 0), argv + argc }, std::cin, std::cout, std::cerr);
}
