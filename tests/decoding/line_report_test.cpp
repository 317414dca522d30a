/*
 * Runs ExamineLine over single lines and checks both the mark it gives and the text explaining
 * that mark. Lines that are not records get NotRecord, with the fault in their length or prefix.
 * Accepted records with fields that cannot be read get Unreadable, which names the character
 * positions and quotes what was there. Clean records, blank lines and lines whose stray characters
 * sit only in the unread header or tail get None and no text.
 */
#include "decoding/line_report.h"
#include "test_lines.h"

#include <gtest/gtest.h>

namespace {

using decoding::LineMark;

struct ReportCase
{
    const char *name;
    std::string line;
    LineMark mark;
    std::string why;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.name << ": \"" << c.line << '"';
}

class ExamineLineTest : public testing::TestWithParam<ReportCase>
{
};
TEST_P(ExamineLineTest, TellsWhatIsWrong)
{
    const ReportCase &c = GetParam();
    const decoding::LineReport report = decoding::ExamineLine(c.line);
    EXPECT_EQ(report.mark, c.mark);
    EXPECT_EQ(report.why, c.why);
}

// Upper and lower case must be marked alike, so some cases feed in records that have been
// lower-cased.
std::string Lower(std::string line)
{
    for (char &c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return line;
}

// Positions count characters from 1 with spaces dropped, so the spaced, lower-cased line still
// names 21 to 23, while a tab is counted and gives 93. Several bad fields appear as single
// positions or ranges, joined by commas and a final "and", with their texts quoted in the same
// order.
const ReportCase kCases[] = {
    { "CleanRecord", TelemetryLine(), LineMark::None, "" },
    { "LowerCaseRecord", Lower(TelemetryLine({ { 21, "RUK" } })), LineMark::None, "" },
    { "OnlySpaces", "    ", LineMark::None, "" },
    { "TooShort", TelemetryLine().substr(0, 91), LineMark::NotRecord,
        "91 characters, 92 expected (spaces do not count)" },
    { "TrailingTab", TelemetryLine() + "\t", LineMark::NotRecord,
        "93 characters, 92 expected (spaces do not count)" },
    { "WrongStart", "XJ1S" + TelemetryLine().substr(4), LineMark::NotRecord,
        "does not begin with BJ1S" },
    { "SlashedZeroInAField", TelemetryLine().replace(20, 3, "\xC3\x98RU"), LineMark::Unreadable,
        "accepted, but characters 21 to 23 could not be read (\u2039\xC3\x98RU\u203A)" },
    { "SpacedAndLowerCase",
        "bj1sb dfh xw2 xw2 " + Lower(TelemetryLine({ { 21, "R?U" } }).substr(14)),
        LineMark::Unreadable,
        "accepted, but characters 21 to 23 could not be read (\u2039R?U\u203A)" },
    { "SignCharacterAndTwoFields", TelemetryLine({ { 36, "*" }, { 45, "1X1" }, { 76, "G" } }),
        LineMark::Unreadable,
        "accepted, but characters 36, 45 to 47 and 76 could not be read "
        "(\u2039*\u203A, \u20391X1\u203A, \u2039G\u203A)" },
    { "OneSingleCharacter", TelemetryLine({ { 60, "Z" } }), LineMark::Unreadable,
        "accepted, but character 60 could not be read (\u2039Z\u203A)" },
    { "HeaderAndTailAreNotRead", TelemetryLine({ { 5, "?" }, { 80, "??" } }), LineMark::None, "" },
};
INSTANTIATE_TEST_SUITE_P(Lines, ExamineLineTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<ReportCase> &test) { return std::string(test.param.name); });

} // namespace
