/*
 * Checks that cli::SplitLines gives the same numbered, normalized lines whatever the sizes of its
 * buffer and reads. Split drives it with a read callback that copies from a string in pieces of a
 * chosen size and collects each line handed back. Expected finds the lines directly by cutting at
 * LF, dropping one CR before it and calling decoding::NormalizeLine on each whole line. One
 * parameterized test compares the two over many buffer and read sizes, and another checks only the
 * line lengths for small line-ending cases.
 */
#include "cli/line_splitter.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using decoding::LineVerdict;

struct Line
{
    std::size_t number;
    LineVerdict verdict;
    std::string normalized;
    std::size_t length;
    // Defaulted equality lets ASSERT_EQ compare whole vectors of lines field by field.
    bool operator==(const Line &) const = default;
};

// gtest calls this to print a Line in a failure message.
void PrintTo(const Line &line, std::ostream *os)
{
    *os << "line " << line.number << " verdict " << static_cast<int>(line.verdict) << " length "
        << line.length << " \"" << line.normalized << '"';
}

// What SplitLines gives for "text" fed in reads of at most "readSize" bytes.
std::vector<Line> Split(const std::string &text, std::size_t bufferSize, std::size_t readSize)
{
    std::size_t offset = 0;
    std::vector<Line> lines;
    cli::SplitLines(
        [&](char *buffer, std::size_t size) {
            // Each read takes the smallest of the buffer room, readSize and what is left, and
            // gives 0 once the text is used up; 10 bytes read with readSize 3 into 8-byte room
            // come as 3, 3, 3, 1, then 0.
            const std::size_t count = std::min({ size, readSize, text.size() - offset });
            std::memcpy(buffer, text.data() + offset, count);
            offset += count;
            return count;
        },
        [&](const cli::NormalizedLine &line) {
            // The normalized text is copied into a string owned by the result.
            lines.push_back(
                { line.number, line.verdict, std::string(line.normalized), line.length });
        },
        bufferSize);
    return lines;
}

// The same lines found the plain way: the whole text in memory, each whole line normalized.
std::vector<Line> Expected(const std::string &text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    // A final LF starts no further line, and empty text gives none.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        // Only one CR is dropped, so a line "ab" CR CR keeps "ab" and one CR.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Line numbers count from 1.
        Line expected { lines.size() + 1, LineVerdict::Empty, {}, 0 };
        expected.verdict = decoding::NormalizeLine(line, expected.normalized, expected.length);
        lines.push_back(expected);
        start = next;
    }
    return lines;
}

struct TextCase
{
    const char *name;
    std::string text;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}
std::string CaseName(const testing::TestParamInfo<TextCase> &info)
{
    return info.param.name;
}

const std::string kRecord = TelemetryLine();

// Texts whose lines cross buffer boundaries in every possible place when read through small
// buffers: the pieces of a long line must add up to what the whole line gives.
class SplitLinesTest : public testing::TestWithParam<TextCase>
{
};
TEST_P(SplitLinesTest, GivesWholeLineResultsWhateverTheBufferSize)
{
    const std::string &text = GetParam().text;
    const std::vector<Line> expected = Expected(text);
    for (std::size_t bufferSize = 8; bufferSize <= 40; ++bufferSize) {
        // Reads of 1 byte split every CR LF pair across calls, while reads of the whole buffer
        // size fill it each time.
        for (const std::size_t readSize : { std::size_t { 1 }, std::size_t { 3 }, bufferSize })
            ASSERT_EQ(Split(text, bufferSize, readSize), expected)
                << "buffer " << bufferSize << ", reads of " << readSize;
    }
    // The chunk size the program itself uses is checked as well.
    EXPECT_EQ(Split(text, cli::kChunkSize, cli::kChunkSize), expected);
}
INSTANTIATE_TEST_SUITE_P(Texts, SplitLinesTest,
    testing::Values(TextCase { "RecordsWithLf", kRecord + "\n" + kRecord + "\n" },
        TextCase { "RecordsWithCrLf", kRecord + "\r\n" + kRecord + "\r\n" },
        TextCase { "RecordWithoutFinalLf", "short\n" + kRecord },
        TextCase { "FinalCrWithoutLf", kRecord + "\r" },
        TextCase { "CrInsideLineIsACharacter", "BJ1S\rX\r\n" + kRecord + "\r\r\n" },
        TextCase { "RecordSpreadByManySpaces",
            "BJ1S" + std::string(100, ' ') + kRecord.substr(4) + std::string(50, ' ') + "\n" },
        TextCase { "LongLineThenShortLines",
            std::string(70, 'x') + "\nab\n" + kRecord + "\ncd\r\n\nef" },
        TextCase { "RecordOneCharacterTooLong", kRecord + "X\n" + kRecord + "\t\n" },
        TextCase { "EmptyAndBlankLines", "\n\n   \n\r\n" + kRecord },
        TextCase { "MultiByteCharacters",
            "BJ1S \xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xA1" + std::string(40, 'x')
                + "\xE2\x82\xAC\n\xC3\xA9\n" },
        TextCase { "BrokenUtf8", "\xF0\x80\x41\xE2\x82 \xC3\n\x80\x80\x80\x80\x80\xFF\xC0\n" },
        TextCase { "LongLineOfForeignCharacters",
            std::string(30, '\xCE') + std::string(90, '\xB1') + "\xE2\x82\xAC\n" }),
    CaseName);

struct EdgeCase
{
    const char *name;
    std::string text;
    std::vector<std::size_t> lengths; // one per line
};

void PrintTo(const EdgeCase &c, std::ostream *os)
{
    *os << c.name;
}
std::string EdgeName(const testing::TestParamInfo<EdgeCase> &info)
{
    return info.param.name;
}

class LineEndTest : public testing::TestWithParam<EdgeCase>
{
};
// Only lengths are compared, at the program's chunk size, so each case shows where lines end and
// what a CR does.
TEST_P(LineEndTest, FindsTheLines)
{
    std::vector<std::size_t> lengths;
    for (const Line &line : Split(GetParam().text, cli::kChunkSize, cli::kChunkSize))
        lengths.push_back(line.length);
    EXPECT_EQ(lengths, GetParam().lengths);
}
// A lone CR is a character of its line, and of a CR CR LF ending only the CR next to the LF is
// dropped.
INSTANTIATE_TEST_SUITE_P(Texts, LineEndTest,
    testing::Values(EdgeCase { "EmptyTextHasNoLine", "", {} },
        EdgeCase { "LoneLfIsOneEmptyLine", "\n", { 0 } },
        EdgeCase { "FinalLfStartsNoLine", "ab\n", { 2 } },
        EdgeCase { "TextWithoutLfIsOneLine", "ab", { 2 } },
        EdgeCase { "CrLfEndsALine", "ab\r\ncd", { 2, 2 } },
        EdgeCase { "OnlyOneCrIsDropped", "ab\r\r\n", { 3 } },
        EdgeCase { "LoneCrDoesNotEndALine", "ab\rcd\n", { 5 } }),
    EdgeName);

} // namespace
