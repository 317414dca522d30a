/*
 * Runs the decoder over every .txt file in the examples folder and compares its output with the
 * saved expected CSV field by field. The files are passed in sorted order and relative to the
 * source folder, as the shell would give them, so the source names and frame numbers match the
 * saved rows. A differing value fails with its row, record and column name, with one failure per
 * row and at most ten rows.
 */
#include "cli/run_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// examples/expected.csv is what
//   build/bin/vantrel-decode examples/*.txt > examples/expected.csv
// writes from the source folder. Any change in a decoded value shows up here and in review.
namespace {

namespace fs = std::filesystem;

// Text ending in the separator gives no empty last part, and empty text gives no parts at all, but
// empty fields between separators are kept: "a,,b" gives three parts.
std::vector<std::string> Split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

TEST(Examples, DecodeToTheExpectedCsv)
{
    const fs::path source = VANTREL_SOURCE_DIR;
    std::ifstream file(source / "examples" / "expected.csv", std::ios::binary);
    ASSERT_TRUE(file) << "examples/expected.csv is missing";
    const std::string expected { std::istreambuf_iterator<char>(file), {} };

    // The files as the shell's glob gives them, relative to the source folder.
    std::vector<std::string> arguments;
    for (const fs::directory_entry &entry : fs::directory_iterator(source / "examples")) {
        if (entry.path().extension() == ".txt")
            arguments.push_back("examples/" + entry.path().filename().string());
    }
    // directory_iterator has no set order; sorting makes the argument list, and so the frame
    // numbers, the same on every run.
    std::sort(arguments.begin(), arguments.end());
    const fs::path saved = fs::current_path();
    // The working folder belongs to the whole process, so it is restored before any assertion can
    // end the test early.
    fs::current_path(source);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::RunDecoder(arguments, in, out, err);
    fs::current_path(saved);
    ASSERT_EQ(status, 0) << err.str();

    // Row by row and value by value, so that a failure names the record and the channel.
    const std::vector<std::string> want = Split(expected, '\n');
    const std::vector<std::string> got = Split(out.str(), '\n');
    ASSERT_FALSE(want.empty());
    const std::vector<std::string> header = Split(want.front(), ',');
    int differences = 0;
    // Runs to the longer of the two row lists, so a missing or extra row shows as (nothing)
    // against the other side.
    for (std::size_t row = 0; row < std::max(want.size(), got.size()) && differences < 10; ++row) {
        const std::vector<std::string> a
            = row < want.size() ? Split(want[row], ',') : std::vector<std::string> {};
        const std::vector<std::string> b
            = row < got.size() ? Split(got[row], ',') : std::vector<std::string> {};
        for (std::size_t column = 0; column < std::max(a.size(), b.size()); ++column) {
            const std::string wanted = column < a.size() ? a[column] : "(nothing)";
            const std::string found = column < b.size() ? b[column] : "(nothing)";
            if (wanted == found)
                continue;
            ++differences;
            // The first two expected fields name the record as source:line.
            ADD_FAILURE() << "row " << row << " (" << (a.size() > 1 ? a[0] + ":" + a[1] : "")
                          << "), "
                          << (column < header.size() ? header[column]
                                                     : "column " + std::to_string(column))
                          << ": expected " << wanted << ", decoded " << found;
            // Only the first differing column of a row is reported.
            break;
        }
    }
}

} // namespace
