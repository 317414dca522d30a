// Scores what a decoder copied against the records that were sent, for comparing other
// decoders on the sweep's files:
//
//   score_copy SENT COPIED    prints "EXACT SENT ERRORS"
//
// SENT holds one record per line; COPIED is the decoder's text as it came, in any layout. Both
// are read without spaces and line breaks, in upper case. A record's errors are the fewest edits
// (changed, missing or extra characters) that turn it into some stretch of the copy, at most
// its length: a record copied nowhere counts every character. It is exact with no error.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string Squeezed(const std::string &text)
{
    std::string squeezed;
    for (const char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            squeezed.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return squeezed;
}

// The fewest edits that turn "record" into any stretch of "copy" (the stretch starts and ends
// anywhere).
std::size_t Errors(const std::string &record, const std::string &copy)
{
    std::vector<std::size_t> previous(copy.size() + 1, 0);
    std::vector<std::size_t> current(copy.size() + 1);
    for (std::size_t i = 1; i <= record.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= copy.size(); ++j) {
            current[j] = std::min({ previous[j - 1] + (record[i - 1] != copy[j - 1]),
                previous[j] + 1, current[j - 1] + 1 });
        }
        std::swap(previous, current);
    }
    return std::min(record.size(), *std::min_element(previous.begin(), previous.end()));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: score_copy SENT COPIED\n", stderr);
        return 2;
    }
    std::ifstream sentFile(argv[1]);
    std::ifstream copyFile(argv[2], std::ios::binary);
    if (!sentFile || !copyFile) {
        std::fputs("score_copy: cannot read the files\n", stderr);
        return 1;
    }
    const std::string copy = Squeezed(std::string(std::istreambuf_iterator<char>(copyFile), {}));
    std::size_t exact = 0;
    std::size_t sent = 0;
    std::size_t errors = 0;
    for (std::string line; std::getline(sentFile, line);) {
        const std::string record = Squeezed(line);
        if (record.empty())
            continue;
        const std::size_t e = Errors(record, copy);
        ++sent;
        exact += e == 0;
        errors += e;
    }
    std::printf("%zu %zu %zu\n", exact, sent, errors);
    return 0;
}
