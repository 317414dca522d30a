/*
 * Tests the archive command end to end through cli::RunArchive and checks its output against
 * cli::RunDecoder on the same input. Archive and Decode run one command on string streams and
 * return the status with both outputs. Pass builds a copied pass of twelve records spread over six
 * satellites, eight of them after a time line. Each test adds files or standard input to a
 * database in a TempFolder, then exports, counts, checks or forwards it. The results are compared
 * with decoder output, fixed summary lines or what a LocalServer received.
 */
#include "cli/run_archive.h"

#include "archive/archive.h"
#include "cli/run_decoder.h"
#include "tests/archive/archive_fixture.h"
#include "tests/archive/local_server.h"
#include "tests/decoding/test_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result
{
    int status;
    std::string out;
    std::string err;
};

// Runs one archive command on string streams; post is handed through to RunArchive, and no test
// here sets it.
Result Archive(std::vector<std::string> args, const std::string &input = {},
    const archive::HttpPost &post = {})
{
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = cli::RunArchive(args, in, out, err, post);
    return { status, out.str(), err.str() };
}

Result Decode(const std::vector<std::string> &args)
{
    std::istringstream in;
    std::ostringstream out, err;
    const int status = cli::RunDecoder(args, in, out, err);
    return { status, out.str(), err.str() };
}

void Write(const std::string &path, const std::string &text)
{
    // The temporary stream writes and closes before the statement ends, so the file is complete
    // when Write returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Records of several satellites, dated and not, among lines that are not records.
std::string Pass(int seed)
{
    // Each pass has two lines that are skipped: the heading and the BJ1SB line added at i == 5;
    // time lines and the empty line count as neither.
    std::string text = "XW-2 passes, copied by hand\n";
    for (int i = 0; i < 12; ++i) {
        // Satellite characters run from '1' to '6', shifted by seed, and the value at position 19
        // changes with i and seed; the two passes used below give 24 frames that differ.
        const std::string satellite(1, static_cast<char>('1' + (i + seed) % 6));
        const std::string volts = std::to_string(100 + 7 * i + seed);
        // Records with i % 3 == 2 get no time line, so 8 of the 12 are dated; record i is dated
        // day 1 + i % 5 at 10:(10 + i), so i = 7 gets 2026-12-03T10:17.
        if (i % 3 != 2)
            text += "# 2026-12-0" + std::to_string(1 + i % 5) + "T10:" + std::to_string(10 + i)
                + ":00Z\n";
        text += TelemetryLine({ { 76, satellite }, { 19, volts }, { 40, "R4T" } }) + "\r\n";
        if (i == 5)
            text += "BJ1SB not a record\n\n";
    }
    return text;
}

TEST(RunArchive, AddThenExportIsWhatTheDecoderWrites)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    const std::string first = folder.Path("first.txt"), second = folder.Path("second.txt");
    Write(first, Pass(0));
    Write(second, Pass(3));
    const Result added = Archive({ "add", "--db", db, first, second });
    ASSERT_EQ(added.status, 0) << added.err;
    // 12 frames from each file, with two skipped lines each.
    EXPECT_EQ(added.err, "24 frames added, 0 already in the archive, 4 lines skipped\n");

    // Options may also come before the subcommand.
    const Result exported = Archive({ "--db", db, "export" });
    ASSERT_EQ(exported.status, 0) << exported.err;
    const Result decoded = Decode({ first, second });
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    // Both write the same columns, the time where the text gave one among them.
    EXPECT_EQ(exported.out, decoded.out);
    std::istringstream rows(exported.out);
    std::string header, row;
    std::getline(rows, header);
    EXPECT_TRUE(header.ends_with(",time_utc,heard_source,uncertain")) << header;
    std::getline(rows, row);
    // The first record, i = 0, is dated 2026-12-01T10:10, and text records leave heard_source and
    // uncertain empty.
    EXPECT_TRUE(row.ends_with(",2026-12-01T10:10:00.000Z,,")) << row;

    // Adding the same files again changes nothing.
    const Result again = Archive({ "add", "--db", db, first, second });
    // Frames already stored are counted rather than added again, and the export is unchanged.
    EXPECT_EQ(again.err, "0 frames added, 24 already in the archive, 4 lines skipped\n");
    EXPECT_EQ(Archive({ "--db", db, "export" }).out, exported.out);
}

TEST(RunArchive, ExportsBySatelliteAndTimeAsJson)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    // "-" reads standard input, and that is also the source name exported.
    ASSERT_EQ(Archive({ "add", "--db", db, "-" }, Pass(0)).status, 0);
    // In Pass(0) the satellite digit is '2' for i = 1 and i = 7, dated 2026-12-02T10:11 and
    // 2026-12-03T10:17, both inside the range, so two rows come out in that order.
    const Result exported = Archive({ "export", "--db", db, "--satellite", "XW-2B", "--since",
        "2026-12-02", "--until", "2026-12-05", "--format", "json" });
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::istringstream lines(exported.out);
    std::string line;
    std::vector<nlohmann::json> rows;
    while (std::getline(lines, line))
        rows.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(rows.size(), 2u) << exported.out;
    EXPECT_EQ(rows[0]["source"], "-");
    EXPECT_EQ(rows[0]["Satellite Number"], 2);
    EXPECT_EQ(rows[0]["time_utc"], "2026-12-02T10:11:00.000Z");
    EXPECT_TRUE(rows[0]["heard_source"].is_null());
    EXPECT_EQ(rows[1]["time_utc"], "2026-12-03T10:17:00.000Z");
}

TEST(RunArchive, HeardFramesExportTheirDoubt)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    decoding::HeardLine heard;
    heard.text = TelemetryLine({ { 76, "5" } });
    heard.source = "pass.ogg";
    heard.startUtc = 1765627200000;
    // Every certainty is high but one; the exported row ends with the time from startUtc, the
    // source and 1 in the uncertain column.
    heard.certainty.assign(92, 0.95f);
    heard.certainty[3] = 0.2f;
    // A heard frame goes in as one line of JSON on standard input.
    ASSERT_EQ(Archive({ "add", "--db", db, "-" }, decoding::HeardJson(heard) + "\n").status, 0);
    const Result exported = Archive({ "export", "--db", db });
    EXPECT_NE(exported.out.find(",2025-12-13T12:00:00.000Z,pass.ogg,1\n"), std::string::npos)
        << exported.out;
}

TEST(RunArchive, StatsAndCheck)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    ASSERT_EQ(Archive({ "add", "--db", db, "-" }, Pass(0)).status, 0);
    const Result stats = Archive({ "stats", "--db", db });
    ASSERT_EQ(stats.status, 0) << stats.err;
    // Satellite '1' of Pass(0) is i = 0 and i = 6, both dated, first at 2026-12-01T10:10 and last
    // at 2026-12-02T10:16.
    EXPECT_NE(stats.out.find("XW-2A              2         2  2026-12-01T10:10:00.000Z  "
                             "2026-12-02T10:16:00.000Z"),
        std::string::npos)
        << stats.out;
    // All 12 frames, 8 of them dated.
    EXPECT_NE(stats.out.find("all               12         8"), std::string::npos) << stats.out;
    const Result check = Archive({ "check", "--db", db });
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, db + ": sound, 12 frames\n");
}

TEST(RunArchive, FailuresAndBadUsage)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    struct Case
    {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err; // the start of the error output
    };
    // Usage errors give status 2 and failures while working give 1; only the start of the error
    // output is compared.
    const Case cases[] = {
        { "no subcommand", { "--db", db }, 2, "vantrel-archive: A subcommand is required" },
        { "a missing file", { "add", "--db", db, folder.Path("none.txt") }, 1,
            "vantrel-archive: " + folder.Path("none.txt") + ": No such file or directory" },
        { "export of no archive", { "export", "--db", folder.Path("none.sqlite") }, 1,
            "vantrel-archive: " + folder.Path("none.sqlite") + ": no such archive" },
        { "a bad time", { "export", "--db", db, "--since", "yesterday" }, 2,
            "vantrel-archive: --since: not an ISO 8601 date or time: yesterday" },
        { "a bad satellite", { "export", "--db", db, "--satellite", "XW-2G" }, 2,
            "vantrel-archive: --satellite: not a satellite" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result result = Archive(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.err.starts_with(c.err)) << result.err;
    }
}

TEST(RunArchive, DecoderAddsWhatItDecodes)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    const std::string pass = folder.Path("pass.txt");
    Write(pass, Pass(1));
    // --archive with --db adds each decoded frame while the usual rows are still written.
    const Result decoded = Decode({ "--archive", "--db", db, "--threads", "2", pass });
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_TRUE(decoded.err.starts_with("12 frames added to the archive, 0 already there\n"))
        << decoded.err;
    const Result exported = Archive({ "export", "--db", db });
    // The archive's export matches what the decoder wrote.
    EXPECT_EQ(exported.out, decoded.out);
    EXPECT_EQ(Decode({ "--db", db, pass }).status, 2); // --db without --archive
}

TEST(RunArchive, DecoderStopsWhenTheArchiveCannotBeOpened)
{
    TempFolder folder;
    const std::string foreign = folder.Path("notes.sqlite");
    // A file that is not a database makes the decoder fail with status 1 and a message that starts
    // with the path.
    Write(foreign, "these are my notes, not a database at all, and long enough to tell\n");
    const Result decoded = Decode({ "--archive", "--db", foreign, "-" });
    EXPECT_EQ(decoded.status, 1);
    EXPECT_TRUE(decoded.err.starts_with("vantrel-decode: " + foreign + ":")) << decoded.err;
}

TEST(RunArchive, ForwardsHeardFramesOneRoundAtATime)
{
    TempFolder folder;
    const std::string db = folder.Path("frames.sqlite");
    // Four records, three dated: only those are queued.
    ASSERT_EQ(Archive({ "add", "--db", db, "--forward", "-" }, Pass(0).substr(0, 500)).status, 0);
    const std::string station[] = { "--call-sign", "N0CALL", "--latitude", "45.6", "--longitude",
        "12.3" };
    // The first post is answered 200, the second 503 and any later one 200.
    LocalServer server({ 200, 503 });
    std::vector<std::string> args { "forward", "--db", db, "--url", server.Url() };
    args.insert(args.end(), std::begin(station), std::end(station));
    Result forwarded = Archive(args);
    // The 503 ends the round with status 1 after two posts, with one frame sent and two still
    // queued.
    EXPECT_EQ(forwarded.status, 1);
    EXPECT_EQ(forwarded.err,
        "vantrel-archive: " + server.Url() + ": HTTP 503\n1 frame sent, 0 refused, 2 waiting\n");
    EXPECT_EQ(server.Bodies().size(), 2u);
    // The two left wait out the back-off; stats tell what waits.
    forwarded = Archive(args);
    EXPECT_EQ(forwarded.err, "0 frames sent, 0 refused, 2 waiting\n");
    EXPECT_NE(Archive({ "stats", "--db", db }).out.find("forwarding: 2 waiting, 1 sent, 0 refused"),
        std::string::npos);

    // Without the URL and the position, forward is a usage error.
    const Result usage = Archive({ "forward", "--db", db, "--call-sign", "N0CALL" });
    EXPECT_EQ(usage.status, 2);
}

} // namespace
