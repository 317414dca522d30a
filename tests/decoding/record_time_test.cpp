/*
 * These tests check record times and heard-line JSON. ReadUtc and UtcText convert between ISO 8601
 * text and UTC milliseconds, TimestampLine writes a comment line that ReadTimestampLine reads
 * back, and DecodeText uses such lines to date the record that follows in a FrameStore.
 * ReadHeardJson is checked against HeardJson's own output and, line by line, against ReadAsTree's
 * reading through an nlohmann::json tree. That way duplicate keys, wrong types and malformed JSON
 * are treated the same way by both readers.
 */
#include "decoding/frame_decoder.h"
#include "decoding/heard_line.h"
#include "decoding/line_report.h"
#include "decoding/record_time.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using decoding::ReadUtc;
using decoding::UtcText;

namespace {

constexpr decoding::UtcMillis kNoon = 1'765'627'200'000; // 2025-12-13T12:00:00Z

TEST(RecordTime, ReadsTheIso8601FormsListenersWrite)
{
    // An offset is subtracted to reach UTC: 07:30 at -0430 is 07:30 + 4:30, which is noon. The
    // fraction may follow a comma (",5" is 500 ms), letters may be lower case, seconds may be left
    // out, and blanks around the text are trimmed. A date alone means midnight, twelve hours
    // before noon, and times before 1970 are negative.
    const std::pair<const char *, decoding::UtcMillis> cases[] = {
        { "2025-12-13T12:00:00Z", kNoon },
        { "2025-12-13T12:00:00.250Z", kNoon + 250 },
        { "2025-12-13 12:00:00,5", kNoon + 500 },
        { "2025-12-13T14:00:00+02:00", kNoon },
        { "2025-12-13T07:30:00-0430", kNoon },
        { "2025-12-13t12:00z", kNoon },
        { "2025-12-13", kNoon - 12 * 3'600'000 },
        { " 1970-01-01T00:00:00Z ", 0 },
        { "1969-12-31T23:59:59.999Z", -1 },
    };
    for (const auto &[text, millis] : cases)
        EXPECT_EQ(ReadUtc(text), millis) << text;
}

TEST(RecordTime, RefusesWhatIsNoTime)
{
    // Each text fails for one reason: month 13, a leap day in a common year, hour 24, a fraction
    // point without digits, an unknown zone letter, a day-first date, an hour without minutes, and
    // an offset of 25 hours.
    for (const char *text : { "", "2025-13-01", "2025-02-29T00:00:00Z", "2025-12-13T24:00:00Z",
             "2025-12-13T12:00:00.Z", "2025-12-13T12:00:00Q", "13.12.2025", "2025-12-13T12",
             "2025-12-13T12:00:00+25:00" })
        EXPECT_EQ(ReadUtc(text), std::nullopt) << text;
}

TEST(RecordTime, WritesWhatItReads)
{
    // The round trip holds at the epoch, one millisecond before it, and at the last millisecond
    // UtcText can write.
    for (const decoding::UtcMillis t : { decoding::UtcMillis(0), kNoon + 7, decoding::UtcMillis(-1),
             decoding::UtcMillis(253'402'300'799'999) }) // the last moment of 9999
        EXPECT_EQ(ReadUtc(UtcText(t)), t) << UtcText(t);
    // The milliseconds are written as three digits, so 120 ms keeps its trailing zero.
    EXPECT_EQ(UtcText(kNoon + 120), "2025-12-13T12:00:00.120Z");
    EXPECT_EQ(decoding::ReadTimestampLine(decoding::TimestampLine(kNoon)), kNoon);
    // Without the leading comment mark, the same time text is not a timestamp line.
    EXPECT_EQ(decoding::ReadTimestampLine("2025-12-13T12:00:00Z"), std::nullopt);
}

TEST(RecordTime, ATimestampLineDatesTheNextRecordAndIsNoFault)
{
    const std::string record = TelemetryLine();
    // Two timestamp lines, one indented and written without a space after the mark, plus a blank
    // line are mixed among three records.
    const std::string text = "# 2025-12-13T12:00:00Z\r\n" + record + "\r\n" + record + "\r\n"
        + "  #2025-12-13T12:01:00.5Z\r\n\r\n" + record;
    decoding::FrameStore store;
    decoding::DecodeNotes notes;
    decoding::DecodeText(store, text, &notes);
    // Timestamp lines and the blank line add no frames; frames are numbered from 1.
    ASSERT_EQ(store.FrameCount(), 3);
    EXPECT_EQ(store.FrameTime(1), kNoon);
    // The timestamp dates only the one record right after it, so the second record has no time.
    EXPECT_EQ(store.FrameTime(2), std::nullopt);
    // The blank line between the second timestamp and the third record does not break the link:
    // 60.5 s after noon.
    EXPECT_EQ(store.FrameTime(3), kNoon + 60'500);
    EXPECT_TRUE(notes.rejected.empty());
    // ExamineLine gives a timestamp line no mark, so it is not reported as a fault either.
    EXPECT_EQ(decoding::ExamineLine("# 2025-12-13T12:00:00Z").mark, decoding::LineMark::None);
    // A comment that is no time is still a line that is not a record.
    decoding::DecodeText(store, "# heard on 2025-12-13\r\n" + record, &notes);
    // Only the comment that holds no time is rejected.
    EXPECT_EQ(notes.rejected.size(), 1u);
    // The second DecodeText replaced the store's frames, and the new first frame has no time
    // because the comment before it is not a timestamp.
    EXPECT_EQ(store.FrameTime(1), std::nullopt);
}

TEST(HeardLine, ReadsBackWhatItWrites)
{
    decoding::HeardLine heard;
    heard.text = TelemetryLine();
    heard.source = "satnogs_1_2025-12-13T12-00-00.ogg";
    heard.startUtc = kNoon + 1500;
    heard.startSeconds = 1.5;
    heard.toneHz = 950.04;
    // 92 certainties, one per character of the telemetry line, with a single low one.
    heard.certainty.assign(92, 1.0f);
    heard.certainty[40] = 0.41f;
    heard.record = 3;
    heard.correction = true;
    const std::optional<decoding::HeardLine> back = decoding::ReadHeardJson(HeardJson(heard));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, heard.text);
    EXPECT_EQ(back->source, heard.source);
    EXPECT_EQ(back->startUtc, heard.startUtc);
    // The written tone is rounded, so 950.04 reads back as 950.0.
    EXPECT_EQ(back->toneHz, 950.0);
    // A field never set stays absent after the round trip.
    EXPECT_EQ(back->endSeconds, std::nullopt);
    EXPECT_EQ(back->record, 3u);
    EXPECT_TRUE(back->correction);
    EXPECT_FALSE(back->heldBack);
    // Of the 92 certainties, only the one at 0.41 counts as uncertain.
    EXPECT_EQ(back->Uncertain(), 1u);
}

TEST(HeardLine, RefusesLinesThatAreNoHeardRecord)
{
    // Refused: no text, text that is not JSON, broken or non-object JSON, a "text" that is not a
    // string, no "text" at all, and a certainty list holding a non-number.
    for (const char *line : { "", "BJ1SB DFH", "{", "[1]", "{\"text\": 5}", "{\"source\": \"x\"}",
             "{\"text\": \"BJ1\", \"certainty\": [1, \"a\"]}" })
        EXPECT_EQ(decoding::ReadHeardJson(line), std::nullopt) << line;
}

// What a JSON tree of the line says: the reader must agree with it on every line.
std::optional<decoding::HeardLine> ReadAsTree(std::string_view line)
{
    // With no callback and exceptions off, a parse failure gives a discarded value, which fails
    // the is_object check below.
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("text") || !object["text"].is_string())
        return std::nullopt;
    decoding::HeardLine heard;
    heard.text = object["text"];
    // A key that is missing or holds a non-number leaves the field empty instead of refusing the
    // line.
    const auto number = [&](const char *key) -> std::optional<double> {
        if (!object.contains(key) || !object[key].is_number())
            return std::nullopt;
        return object[key].get<double>();
    };
    if (object.contains("source") && object["source"].is_string())
        heard.source = object["source"];
    if (object.contains("start_utc") && object["start_utc"].is_string())
        heard.startUtc = decoding::ReadUtc(object["start_utc"].get<std::string>());
    heard.startSeconds = number("start_seconds");
    heard.endSeconds = number("end_seconds");
    heard.toneHz = number("tone_hz");
    heard.wpm = number("wpm");
    heard.snrDb = number("snr_db");
    // One non-number element refuses the whole line; the others are clamped, so [1, 0.5, 2, -1, 0]
    // becomes [1, 0.5, 1, 0, 0].
    if (object.contains("certainty") && object["certainty"].is_array())
        for (const auto &value : object["certainty"]) {
            if (!value.is_number())
                return std::nullopt;
            heard.certainty.push_back(std::clamp(value.get<float>(), 0.0f, 1.0f));
        }
    // Only unsigned integers count, so -3 and 3.0 leave the record unset.
    if (object.contains("record") && object["record"].is_number_unsigned())
        heard.record = object["record"];
    // Only true booleans count; a 1 or "yes" is ignored.
    if (object.contains("correction") && object["correction"].is_boolean())
        heard.correction = object["correction"];
    if (object.contains("held_back") && object["held_back"].is_boolean())
        heard.heldBack = object["held_back"];
    return heard;
}

TEST(HeardLine, ReadsAsAJsonTreeWould)
{
    // The lines cover duplicate keys, where the later value counts, wrong types, nested objects
    // using the same keys, numbers out of range, trailing text or commas, unescaped quotes, and an
    // empty object.
    const char *lines[] = {
        R"({"text": "BJ1SB", "certainty": [1, 0.5, 2, -1, 0], "record": 7, "wpm": 20})",
        R"({"text": 1, "text": "later wins"})",
        R"({"text": "first", "text": ["not a string"]})",
        R"({"text": "x", "certainty": [1, "a"], "certainty": [0.25]})",
        R"({"text": "x", "certainty": [0.25], "certainty": [1, null]})",
        R"({"text": "x", "certainty": [[1]]})",
        R"({"text": "x", "certainty": [{"a": 1}]})",
        R"({"text": "x", "certainty": 0.5})",
        R"({"text": "x", "certainty": {"a": [1, 2]}, "wpm": 21.5})",
        R"({"text": "x", "record": -3, "correction": 1, "held_back": true})",
        R"({"text": "x", "record": 3.0, "correction": true, "held_back": "yes"})",
        R"({"nested": {"text": "inner", "record": 9}, "text": "outer", "record": 4})",
        R"({"text": "x", "start_utc": "2025-12-13T12:00:00.5Z", "source": null})",
        R"({"text": "x", "start_utc": "noon", "snr_db": 1e400})",
        R"({"text": "x", "tone_hz": 800, "tone_hz": "loud"})",
        R"({"text": "x"} trailing)",
        R"({"text": "x",})",
        R"({"text": "café "quoted""})",
        R"({})",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        const std::optional<decoding::HeardLine> read = decoding::ReadHeardJson(line);
        const std::optional<decoding::HeardLine> tree = ReadAsTree(line);
        // Acceptance must agree before any field is compared, since a refused line has nothing to
        // compare.
        ASSERT_EQ(read.has_value(), tree.has_value());
        if (!read)
            continue;
        EXPECT_EQ(read->text, tree->text);
        EXPECT_EQ(read->source, tree->source);
        EXPECT_EQ(read->startUtc, tree->startUtc);
        EXPECT_EQ(read->startSeconds, tree->startSeconds);
        EXPECT_EQ(read->endSeconds, tree->endSeconds);
        EXPECT_EQ(read->toneHz, tree->toneHz);
        EXPECT_EQ(read->wpm, tree->wpm);
        EXPECT_EQ(read->snrDb, tree->snrDb);
        EXPECT_EQ(read->certainty, tree->certainty);
        EXPECT_EQ(read->record, tree->record);
        EXPECT_EQ(read->correction, tree->correction);
        EXPECT_EQ(read->heldBack, tree->heldBack);
    }
}

} // namespace
