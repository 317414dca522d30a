/*
 * Tests the command line's output helpers: CSV quoting, JSON string escaping, the number text
 * cache and a RecordWriter writing JSON. The cache is checked against decoding::NumberText over
 * many values, twice over. The writer is checked on one frame, whose line must parse as JSON with
 * the expected keys and numbers.
 */
#include "cli/record_writer.h"

#include "decoding/numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace {

struct FieldCase
{
    const char *name;
    std::string field;
    std::string expected;
};

void PrintTo(const FieldCase &c, std::ostream *os)
{
    *os << c.name << ": \"" << c.field << '"';
}
std::string CaseName(const testing::TestParamInfo<FieldCase> &info)
{
    return info.param.name;
}

class CsvFieldTest : public testing::TestWithParam<FieldCase>
{
};
// A field is quoted only when it holds a comma, quote, LF or CR, with each inner quote doubled; an
// empty field stays empty.
TEST_P(CsvFieldTest, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(cli::CsvField(GetParam().field), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Fields, CsvFieldTest,
    testing::Values(
        FieldCase { "PlainStaysBare", "DC/DC Converter Voltage", "DC/DC Converter Voltage" },
        FieldCase { "EmptyStaysBare", "", "" },
        FieldCase { "CommaIsQuoted", "a,b.txt", "\"a,b.txt\"" },
        FieldCase { "QuoteIsDoubled", "say \"hi\"", "\"say \"\"hi\"\"\"" },
        FieldCase { "LfIsQuoted", "a\nb", "\"a\nb\"" },
        FieldCase { "CrIsQuoted", "a\rb", "\"a\rb\"" }),
    CaseName);

TEST(JsonStringTest, EscapesQuotesAndReplacesBrokenUtf8)
{
    // Quote and backslash each get a backslash, and the result is wrapped in quotes.
    EXPECT_EQ(cli::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Valid multi-byte text is kept, and a sequence cut short at the end is replaced.
    EXPECT_EQ(cli::JsonString("\xC3\xA9t\xC3"), "\"\xC3\xA9t\xEF\xBF\xBD\"");
}

// The cache is only a memory: whatever the values and however they collide, it must give what
// NumberText gives.
TEST(NumberTextCacheTest, GivesWhatNumberTextGives)
{
    cli::NumberTextCache cache;
    // The second round asks for values the first round already stored.
    for (int round = 0; round < 2; ++round) {
        // 72,001 values of i with five numbers each; -0.0 * i gives negative zero for i from 0 up
        // and positive zero below, so both signed zeros are asked for.
        for (int i = -2000; i <= 70000; ++i) {
            for (const double value : { i * 1.3 / 100, i / 10.0, (i + 256) / 100.0,
                     static_cast<double>(i) * 1e5, -0.0 * i }) {
                ASSERT_EQ(cache.Text(value), decoding::NumberText(value, '.')) << "value " << value;
            }
        }
    }
}

TEST(RecordWriterTest, JsonValuesAreNumbersPrintedAsNumberText)
{
    decoding::TelemetryFrame frame;
    frame.value[9] = 123 * 1.3 / 100; // 1.5990000000000002 when printed the shortest way
    frame.value[7] = -6;
    frame.value[10] = 9e9;
    cli::RecordWriter writer(cli::OutputFormat::Json);
    // Quotes in the source name test the escaping through a full parse.
    writer.SetSource("pass \"1\".txt");
    std::string out;
    writer.WriteHeader(out);
    // JSON output has no header line.
    EXPECT_EQ(out, "");
    writer.WriteRecord(4, 2, frame, out);
    ASSERT_EQ(out.back(), '\n');
    // Commas on both sides make the match a whole value, not the prefix of a longer one.
    EXPECT_NE(out.find(",\"Receiver AGC Voltage\":1.599,"), std::string::npos) << out;
    EXPECT_NE(out.find(",\"OBC Temperature\":-6,"), std::string::npos) << out;
    // Nine billion prints as plain digits with no exponent.
    EXPECT_NE(out.find(",\"RF Power forward\":9000000000,"), std::string::npos) << out;
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(out);
    EXPECT_EQ(record["source"], "pass \"1\".txt");
    EXPECT_EQ(record["line"], 4);
    EXPECT_EQ(record["frame"], 2);
    // Three keys plus one per channel, so nothing else is written.
    EXPECT_EQ(record.size(), 3u + decoding::kChannelCount);
}

} // namespace
