/*
 * Tests the archive's ordinary use on fresh files in temporary folders. The tests add frames and
 * read them back across openings, and tell duplicates from new records. They also keep
 * per-character certainty from heard frames, filter by satellite and time, and check per-satellite
 * statistics, reading one frame by its id, the default file location and the integrity check.
 * Frame() builds a NewFrame whose time stays empty unless one is given, which the tests use to
 * cover untimed frames.
 */
#include "archive/archive.h"

#include "decoding/channel_table.h"
#include "decoding/frame_decoder.h"
#include "tests/archive/archive_fixture.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using archive::Archive;
using archive::NewFrame;
using decoding::UtcMillis;

constexpr UtcMillis kNoon = 1765627200000; // 2025-12-13T12:00:00Z

NewFrame Frame(std::string text, std::string source, std::optional<UtcMillis> time = {})
{
    NewFrame frame;
    frame.text = std::move(text);
    frame.source = std::move(source);
    frame.time = time;
    return frame;
}

TEST(Archive, KeepsFramesAcrossOpenings)
{
    TempFolder folder;
    const std::string path = folder.Path("frames.sqlite");
    {
        Archive archive(path);
        // The second text is too short to be a frame, so one add both stores and rejects, and
        // counts each.
        const auto result = archive.Add({ Frame(TelemetryLine({ { 76, "3" } }), "a.txt", kNoon),
            Frame("BJ1S too short", "a.txt") });
        EXPECT_EQ(result.added, 1u);
        EXPECT_EQ(result.rejected, 1u);
    }
    // Reopening in Existing mode shows what survived the first connection closing.
    Archive archive(path, Archive::Mode::Existing);
    const std::vector<archive::StoredFrame> frames = archive.ReadFrames({});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].satellite, 3);
    EXPECT_EQ(frames[0].time, kNoon);
    EXPECT_EQ(frames[0].source, "a.txt");
    EXPECT_EQ(frames[0].text, TelemetryLine({ { 76, "3" } }));
    // A frame added without certainty values reads back with no uncertain characters.
    EXPECT_FALSE(frames[0].uncertain);
}

TEST(Archive, MakesItsFolder)
{
    TempFolder folder;
    // Neither folder exists yet; the constructor makes both.
    const std::string path = folder.Path("deep/er/frames.sqlite");
    Archive archive(path);
    EXPECT_EQ(archive.FrameCount(), 0u);
}

TEST(Archive, SatelliteFromNumberElseCallSign)
{
    EXPECT_EQ(archive::RecordSatellite(TelemetryLine({ { 76, "6" } })), 6);
    // BJ1SB with a number that names no satellite: the call sign's letter.
    EXPECT_EQ(archive::RecordSatellite(TelemetryLine({ { 76, "9" } })), 1);
    // With "0" at 76, the character at 5 decides: "D" gives 3 and "Z" gives 0.
    EXPECT_EQ(archive::RecordSatellite(TelemetryLine({ { 5, "D" }, { 76, "0" } })), 3);
    EXPECT_EQ(archive::RecordSatellite(TelemetryLine({ { 5, "Z" }, { 76, "0" } })), 0);
}

// One record, one row: the cases that are the same record and those that are not.
TEST(Archive, OneRecordOneRow)
{
    struct Case
    {
        const char *name;
        NewFrame second;
        std::size_t added;
    };
    // The two texts differ only at 20.
    const std::string line = TelemetryLine({ { 76, "2" }, { 20, "R4K" } });
    const std::string other = TelemetryLine({ { 76, "2" }, { 20, "R5K" } });
    // The expected counts mark where one record ends: a copy 5 or 9 minutes off is the same
    // record, 11 minutes off is a new one, and untimed copies differ only when their sources
    // differ.
    const Case cases[] = {
        { "same text, 5 minutes later", Frame(line, "b.ogg", kNoon + 5 * 60000), 0 },
        { "same text, 11 minutes later", Frame(line, "b.ogg", kNoon + 11 * 60000), 1 },
        { "same text, 9 minutes earlier", Frame(line, "b.ogg", kNoon - 9 * 60000), 0 },
        { "other text, same time", Frame(other, "a.flac", kNoon), 1 },
        { "no time, same source as an untimed one", Frame(line, "paste"), 0 },
        { "no time, other source", Frame(line, "other paste"), 1 },
        { "spaces and case do not count", Frame("bj1sb dfh " + line.substr(8), "paste"), 0 },
    };
    // Each case starts from a fresh archive that holds the line twice, timed at noon from a.ogg
    // and untimed from paste, so a second frame can meet either kind of match.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Archive archive(folder.Path("frames.sqlite"));
        archive.Add({ Frame(line, "a.ogg", kNoon), Frame(line, "paste") });
        const auto result = archive.Add({ c.second });
        EXPECT_EQ(result.added, c.added);
        // Every frame not added here counts as a duplicate and none as rejected, so duplicates is
        // 1 - added.
        EXPECT_EQ(result.duplicates, 1 - c.added);
        EXPECT_EQ(archive.FrameCount(), 2 + c.added);
    }
}

TEST(Archive, AddingTheSameTwiceChangesNothing)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    const std::string text = "# 2025-12-13T12:00:00Z\n" + TelemetryLine({ { 76, "1" } }) + "\n"
        + TelemetryLine({ { 76, "1" }, { 30, "9" } }) + "\n";
    // The time in the comment line goes only to the frame after it; the second frame comes out
    // untimed.
    const auto frames = archive::FramesFromText(text, "pass.txt");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].time, kNoon);
    EXPECT_FALSE(frames[1].time);
    EXPECT_EQ(archive.Add(frames).added, 2u);
    // The untimed frame is a duplicate as well, since its source, pass.txt, is the same.
    const auto again = archive.Add(frames);
    EXPECT_EQ(again.added, 0u);
    EXPECT_EQ(again.duplicates, 2u);
    EXPECT_EQ(archive.FrameCount(), 2u);
}

TEST(Archive, HeardFramesKeepTheirDoubt)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    decoding::HeardLine heard;
    heard.text = TelemetryLine({ { 76, "4" } });
    heard.source = "pass.ogg";
    heard.startUtc = kNoon;
    // One certainty per character, 92 here, all 1.0 except two.
    heard.certainty.assign(92, 1.0f);
    heard.certainty[20] = 0.5f;
    heard.certainty[30] = 0.89f;
    const std::string json = decoding::HeardJson(heard) + "\n";
    // The frame goes out through HeardJson and back in through FramesFromText as a JSON line.
    archive.Add(archive::FramesFromText(json, "pass.jsonl"));
    const auto frames = archive.ReadFrames({});
    ASSERT_EQ(frames.size(), 1u);
    // The source is the one inside the JSON, not the file name pass.jsonl, and the line number is
    // kept.
    EXPECT_EQ(frames[0].source, "pass.ogg");
    EXPECT_EQ(frames[0].line, 1u);
    // Both values below 1.0 count as uncertain, 0.89 as well as 0.5.
    EXPECT_EQ(frames[0].uncertain, 2);
    ASSERT_EQ(frames[0].certainty.size(), 92u);
    // The 1/255 tolerance allows for certainties being stored with less precision than a float.
    EXPECT_NEAR(frames[0].certainty[20], 0.5f, 1.0f / 255);
    EXPECT_NEAR(frames[0].certainty[30], 0.89f, 1.0f / 255);
    EXPECT_EQ(frames[0].certainty[0], 1.0f);
}

TEST(Archive, ReadsBySatelliteAndTime)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    std::vector<NewFrame> frames;
    for (int i = 0; i < 20; ++i) {
        const std::string volts = std::to_string(100 + i);
        // Odd i gives satellite 1 and even i satellite 2; times fall by one hour per frame, from
        // hour 20 at i = 0 down to hour 1, so frames are added out of time order.
        frames.push_back(Frame(TelemetryLine({ { 76, i % 2 ? "1" : "2" }, { 19, volts } }), "x",
            kNoon + (20 - i) * 3600000LL));
    }
    // An untimed frame of satellite 1 with its own value, 999.
    frames.push_back(Frame(TelemetryLine({ { 76, "1" }, { 19, "999" } }), "x"));
    archive.Add(frames);
    archive::FrameQuery query;
    query.satellite = 1;
    // Satellite 1 has 10 timed frames, at odd hours 19 down to 1, plus the untimed one.
    EXPECT_EQ(archive.FrameCount(query), 11u);
    query.since = kNoon + 5 * 3600000LL;
    query.until = kNoon + 10 * 3600000LL;
    EXPECT_EQ(archive.ReadFrames(query).size(), 3u); // hours 5, 7, 9

    const archive::ChannelSeries series
        = archive.ReadChannel(1, decoding::kPrimaryVoltChannel);
    ASSERT_EQ(series.value.size(), 11u);
    // In time order, the untimed frame last.
    for (std::size_t i = 0; i + 2 < series.time.size(); ++i)
        EXPECT_LT(*series.time[i], *series.time[i + 1]);
    EXPECT_FALSE(series.time.back());
    const std::string last = TelemetryLine({ { 76, "1" }, { 19, "999" } });
    // The stored series value must equal a direct decode of the same text.
    EXPECT_EQ(series.value.back(),
        decoding::DecodeChannel(decoding::kChannels[decoding::kPrimaryVoltChannel], last));

    const auto stats = archive.Stats();
    // One entry per satellite, with satellite 1 first.
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].satellite, 1);
    EXPECT_EQ(stats[0].frames, 11u);
    // The untimed frame counts in frames, but not in timed, nor in first and last.
    EXPECT_EQ(stats[0].timed, 10u);
    EXPECT_EQ(stats[0].first, kNoon + 3600000LL);
    EXPECT_EQ(stats[0].last, kNoon + 19 * 3600000LL);
}

TEST(Archive, ReadsOneFrameById)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    archive.Add({ Frame(TelemetryLine({ { 76, "2" } }), "x", kNoon) });
    const std::vector<archive::StoredFrame> frames = archive.ReadFrames({});
    ASSERT_EQ(frames.size(), 1u);
    const std::optional<archive::StoredFrame> one = archive.ReadFrame(frames[0].id);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->text, frames[0].text);
    EXPECT_EQ(one->satellite, 2);
    EXPECT_EQ(one->time, kNoon);
    // No frame has the next id.
    EXPECT_FALSE(archive.ReadFrame(frames[0].id + 1));
    // The read leaves nothing open: another connection's writes go on and are seen.
    Archive other(archive.Path());
    other.Add({ Frame(TelemetryLine({ { 76, "3" } }), "y", kNoon) });
    // The frame added through the other connection is seen here.
    EXPECT_EQ(archive.FrameCount(), 2u);
}

TEST(Archive, DefaultPathFollowsXdg)
{
    // XDG_DATA_HOME is used when it is an absolute path; these changes stay in this process's
    // environment.
    setenv("XDG_DATA_HOME", "/data/here", 1);
    EXPECT_EQ(archive::DefaultPath(), "/data/here/vantrel/frames.sqlite");
    // A relative value is ignored and HOME/.local/share is used instead, the same as when the
    // variable is unset.
    setenv("XDG_DATA_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(archive::DefaultPath(), "/home/u/.local/share/vantrel/frames.sqlite");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(archive::DefaultPath(), "/home/u/.local/share/vantrel/frames.sqlite");
}

TEST(Archive, CheckFindsNothingWrongInAFreshArchive)
{
    TempFolder folder;
    Archive archive(folder.Path("frames.sqlite"));
    archive.Add({ Frame(TelemetryLine(), "x", kNoon) });
    EXPECT_TRUE(archive.Check().empty());
}

} // namespace
