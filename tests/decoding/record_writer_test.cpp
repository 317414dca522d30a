#include "decoding/record_writer.h"

#include "decoding/numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <iterator>
#include <random>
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
TEST_P(CsvFieldTest, QuotesOnlyWhatNeedsIt)
{
    EXPECT_EQ(decoding::CsvField(GetParam().field), GetParam().expected);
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
    EXPECT_EQ(decoding::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(decoding::JsonString("\xC3\xA9t\xC3"), "\"\xC3\xA9t\xEF\xBF\xBD\"");
}

// The cache is only a memory: whatever the values and however they collide, it must give what
// NumberText gives.
TEST(NumberTextCacheTest, GivesWhatNumberTextGives)
{
    decoding::NumberTextCache cache;
    for (int round = 0; round < 2; ++round) {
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
    decoding::RecordWriter writer(decoding::OutputFormat::Json);
    writer.SetSource("pass \"1\".txt");
    std::string out;
    writer.WriteHeader(out);
    EXPECT_EQ(out, "");
    writer.WriteRecord(4, 2, frame, out);
    ASSERT_EQ(out.back(), '\n');
    EXPECT_NE(out.find(",\"Receiver AGC Voltage\":1.599,"), std::string::npos) << out;
    EXPECT_NE(out.find(",\"OBC Temperature\":-6,"), std::string::npos) << out;
    EXPECT_NE(out.find(",\"RF Power forward\":9000000000,"), std::string::npos) << out;
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(out);
    EXPECT_EQ(record["source"], "pass \"1\".txt");
    EXPECT_EQ(record["line"], 4);
    EXPECT_EQ(record["frame"], 2);
    // Today's keys first, then what is known of the record's time and hearing.
    EXPECT_EQ(record.size(), 3u + decoding::kChannelCount + 3u);
    EXPECT_EQ(std::prev(record.end(), 3).key(), "time_utc");
    EXPECT_TRUE(record["time_utc"].is_null());
    EXPECT_TRUE(record["heard_source"].is_null());
    EXPECT_TRUE(record["uncertain"].is_null());
}

struct ExtrasCase
{
    const char *name;
    decoding::OutputFormat format;
    decoding::RecordExtras extras;
    std::string tail; // the row's end from the last value on
};

void PrintTo(const ExtrasCase &c, std::ostream *os)
{
    *os << c.name;
}

class RecordExtrasTest : public testing::TestWithParam<ExtrasCase>
{
};

// The extra columns come after the 41 values, the same from a frame as from a line's text, and
// "timeAt" points where a time found later goes.
TEST_P(RecordExtrasTest, EndTheRow)
{
    const ExtrasCase &c = GetParam();
    const std::string line = "BJ1SBDFHXW2XW2" + std::string(78, '1');
    decoding::TelemetryFrame frame;
    decoding::DecodeLine(line, frame);
    decoding::RecordWriter writer(c.format);
    writer.SetSource("log.txt");
    std::string fromFrame;
    writer.WriteRecord(3, 9, frame, fromFrame, c.extras);
    EXPECT_TRUE(fromFrame.ends_with(c.tail)) << fromFrame;
    std::string fromText;
    std::size_t timeAt = 0;
    const std::size_t frameAt = writer.WriteLine(3, line, fromText, c.extras, &timeAt);
    ASSERT_LE(frameAt, fromText.size());
    EXPECT_EQ(fromText.substr(0, frameAt) + '9' + fromText.substr(frameAt), fromFrame);
    const std::string time
        = c.extras.timeUtc ? writer.TimeValue(*c.extras.timeUtc) : std::string(writer.EmptyTime());
    ASSERT_LE(timeAt, fromText.size());
    EXPECT_EQ(fromText.substr(timeAt, time.size()), time) << fromText.substr(timeAt);
    if (c.format == decoding::OutputFormat::Json) {
        EXPECT_TRUE(nlohmann::json::accept(fromFrame)) << fromFrame;
    }
}

const decoding::UtcMillis kNoon = 1797163200000; // 2026-12-13T12:00:00Z

INSTANTIATE_TEST_SUITE_P(Rows, RecordExtrasTest,
    testing::Values(ExtrasCase { "CsvNothingKnown", decoding::OutputFormat::Csv, {}, ",,,\n" },
        ExtrasCase { "CsvAllKnown", decoding::OutputFormat::Csv,
            { kNoon, "satnogs_1, \"a\".ogg", 3 },
            ",2026-12-13T12:00:00.000Z,\"satnogs_1, \"\"a\"\".ogg\",3\n" },
        ExtrasCase { "CsvNoneUncertain", decoding::OutputFormat::Csv, { {}, "-", 0 }, ",,-,0\n" },
        ExtrasCase { "JsonNothingKnown", decoding::OutputFormat::Json, {},
            ",\"time_utc\":null,\"heard_source\":null,\"uncertain\":null}\n" },
        ExtrasCase { "JsonAllKnown", decoding::OutputFormat::Json, { kNoon, "pass.ogg", 2 },
            ",\"time_utc\":\"2026-12-13T12:00:00.000Z\",\"heard_source\":\"pass.ogg\","
            "\"uncertain\":2}\n" }),
    [](const testing::TestParamInfo<ExtrasCase> &row) { return std::string(row.param.name); });

// WriteLine writes from the line's text, keeping field texts and reading plain digits itself;
// it must give the row of the decoded frame whatever the fields hold, and again when a field
// comes back after others have taken its place in the tables.
TEST(RecordWriterTest, WriteLineGivesTheRowOfTheDecodedFrame)
{
    // Digits, cut letters, hex letters, the sign letter, what the readers read specially
    // (fractions, exponents, &H, signs, blanks) and what no reader understands.
    const std::string_view characters = "0123456789TRUVIKMNABCDEFXZ.+-&HODE \t\x80";
    std::mt19937 random(7);
    for (const decoding::OutputFormat format :
        { decoding::OutputFormat::Csv, decoding::OutputFormat::Json }) {
        decoding::RecordWriter fromText(format);
        decoding::RecordWriter fromFrame(format);
        for (decoding::RecordWriter *writer : { &fromText, &fromFrame })
            writer->SetSource("log, \"1\".txt");
        std::vector<std::string> lines;
        for (int i = 0; i < 20000; ++i) {
            std::string line = "BJ1SBDFHXW2XW2" + std::string(78, '0');
            // Mostly plain fields, so that tables fill, collide and are overwritten.
            for (std::size_t c = 14; c < line.size(); ++c)
                line[c] = random() % 5 == 0 ? characters[random() % characters.size()]
                                            : "0123456789ABCDEF"[random() % 16];
            lines.push_back(line);
        }
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                decoding::TelemetryFrame frame;
                decoding::DecodeLine(lines[i], frame);
                std::string expected;
                fromFrame.WriteRecord(i + 1, 77, frame, expected);
                std::string actual = "kept";
                const std::size_t frameAt = fromText.WriteLine(i + 1, lines[i], actual);
                actual.insert(frameAt, "77");
                ASSERT_EQ(actual, "kept" + expected) << "line \"" << lines[i] << '"';
            }
        }
    }
}

} // namespace
