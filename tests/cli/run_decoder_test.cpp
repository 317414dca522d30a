/*
 * Tests the decoder command both in process, through cli::RunDecoder on string streams, and as the
 * built executable run by the shell or by fork and exec. Inputs are built from kRecord, a record
 * with known values, with helpers that space it in groups of three, lower it, wrap it in a copied
 * pass or mix thousands of random variants. The tests cover CSV and JSON rows, the skipped-line
 * report and summary, unreadable inputs, damaged bytes and huge lines, bad usage, and the exit
 * status on failed writes. They also check that rows appear while input stays open, and that any
 * thread count and block size give byte-identical output.
 */
#include "cli/run_decoder.h"
#include "tests/decoding/line_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <tuple>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Fields: mode 101, supply 12.7 V, OBC temperature -6 C, AGC 1.599 V, satellite 3.
const std::string kRecord
    = TelemetryLine({ { 18, "RTR" }, { 21, "RUK" }, { 36, "T70" }, { 42, "RUV" }, { 76, "V" } });
// Its CSV values, source and line number aside.
const std::string kRecordValues = "0,101,12.7,0,2.56,256,0,-6,0,1.599,0,0,"
                                  "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,3,0,0,0";

// In groups of three, as copies are written down.
std::string Spaced(const std::string &line)
{
    // Puts a space before every third character after the first: "ABCDEFG" becomes "ABC DEF G",
    // and a 92-character record gains 30 spaces.
    std::string spaced;
    for (std::size_t i = 0; i < line.size(); ++i)
        spaced.append(i > 0 && i % 3 == 0 ? " " : "").push_back(line[i]);
    return spaced;
}

std::string Lower(std::string line)
{
    // tolower takes an unsigned char value; a negative char from a byte above 127 would be outside
    // its range.
    for (char &c : line)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return line;
}

// A copied pass: a heading, two records among empty and blank lines, a line that is not a
// record and a record cut short.
std::string Pass(const std::string &lineEnd)
{
    // Changing the first character gives a line of the right length that does not begin with BJ1S.
    std::string notRecord = kRecord;
    notRecord[0] = 'X';
    const std::vector<std::string> lines { "XW-2C pass, CW copied by hand", Spaced(kRecord), "",
        "   ", Lower(Spaced(kRecord)), notRecord, kRecord.substr(0, 91) };
    std::string text;
    for (const std::string &line : lines)
        text.append(line).append(lineEnd);
    return text;
}

class TempDir
{
public:
    TempDir()
    {
        // The folder name joins the process id and the test name, so each test and each concurrent
        // run gets its own folder; removing it first clears what an earlier run left.
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path()
            / ("vantrel-cli-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }

    // Writes "text" to "name" inside the folder; returns its path.
    std::string Write(const std::string &name, const std::string &text) const
    {
        const fs::path path = m_path / name;
        // Parent folders are made, so a name may include subfolders.
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // With no name this is the folder itself.
    std::string Path(const std::string &name = {}) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

struct Result
{
    int status;
    std::string out;
    std::string err;
};

Result Decode(const std::vector<std::string> &args, const std::string &input = {})
{
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::RunDecoder(args, in, out, err);
    return { status, out.str(), err.str() };
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

class RunDecoderTest : public testing::Test
{
protected:
    TempDir m_dir;
};

// The lines the window takes as records, and only those, become rows.
TEST_F(RunDecoderTest, AcceptsTheSameLinesAsTheWindow)
{
    // Accepted lines come first in the input, so their names in input order are the expected list.
    std::vector<LineCase> cases = AcceptedLines();
    const std::vector<LineCase> rejected = RejectedLines();
    cases.insert(cases.end(), rejected.begin(), rejected.end());
    std::string input;
    for (const LineCase &c : cases)
        input += c.line + "\n";
    std::vector<std::string> expected;
    for (const LineCase &c : AcceptedLines())
        expected.push_back(c.name);

    std::vector<std::string> decoded;
    // Row 0 is the header.
    const std::vector<std::string> rows = Lines(Decode({}, input).out);
    for (std::size_t row = 1; row < rows.size(); ++row) {
        // "-,<line number>,..."
        const std::size_t line = std::stoul(rows[row].substr(2));
        decoded.push_back(cases.at(line - 1).name);
    }
    EXPECT_EQ(decoded, expected);
}

TEST_F(RunDecoderTest, WritesCsvHeaderAndOneRowPerRecord)
{
    const std::string pass = m_dir.Write("pass.txt", Pass("\n"));
    const Result result = Decode({ pass });
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = Lines(result.out);
    // The header and the two records of the pass.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_TRUE(lines[0].starts_with("source,line,frame,Data Frame Mark,Current Operating Mode,"
                                     "Primary Power Supply Volt,"))
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with(",Software Version,Telemetry TX Rate,Check Flag")) << lines[0];
    // 44 columns: source, line and frame, then the 41 channel values of kRecordValues.
    EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 43);
    // Rows carry the input line, 2 and 5, and a frame count that runs 1, 2.
    EXPECT_EQ(lines[1], pass + ",2,1," + kRecordValues);
    EXPECT_EQ(lines[2], pass + ",5,2," + kRecordValues);
}

TEST_F(RunDecoderTest, QuotesASourceNameWithCommaOrQuote)
{
    const std::string comma = m_dir.Write("a,b.txt", kRecord);
    const std::string quote = m_dir.Write("say \"hi\".txt", kRecord);
    const std::vector<std::string> lines = Lines(Decode({ comma, quote }).out);
    ASSERT_EQ(lines.size(), 3u);
    // The CSV doubles each quote in the path and wraps the whole path in quotes.
    const std::string quotedQuote = m_dir.Path("say \"\"hi\"\".txt");
    EXPECT_EQ(lines[1], '"' + comma + "\",1,1," + kRecordValues);
    EXPECT_EQ(lines[2], '"' + quotedQuote + "\",1,2," + kRecordValues);
}

TEST_F(RunDecoderTest, WritesJsonLines)
{
    // CR LF endings give the same line numbers as LF.
    const std::string pass = m_dir.Write("pass.txt", Pass("\r\n"));
    const Result result = Decode({ "--format", "json", pass });
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    EXPECT_NE(lines[0].find(",\"Receiver AGC Voltage\":1.599,"), std::string::npos);
    const auto first = nlohmann::ordered_json::parse(lines[0]);
    const auto second = nlohmann::ordered_json::parse(lines[1]);
    EXPECT_EQ(first["source"], pass);
    EXPECT_EQ(first["line"], 2);
    EXPECT_EQ(first["frame"], 1);
    EXPECT_EQ(second["line"], 5);
    EXPECT_EQ(second["frame"], 2);
    EXPECT_EQ(first["Current Operating Mode"], 101);
    EXPECT_EQ(first["Primary Power Supply Volt"], 12.7);
    EXPECT_EQ(first["OBC Temperature"], -6);
    EXPECT_EQ(first["Satellite Number"], 3);
    ASSERT_EQ(first.size(), 44u);
    // Keys keep the written order: source, line and frame, then the channels from Data Frame Mark
    // to Check Flag.
    EXPECT_EQ(std::next(first.begin(), 3).key(), "Data Frame Mark");
    EXPECT_EQ(std::prev(first.end()).key(), "Check Flag");
}

TEST_F(RunDecoderTest, ReportListsSkippedLinesBeforeTheSummary)
{
    const std::string pass = m_dir.Write("pass.txt", Pass("\n"));
    // Without --report only the summary is written, and the empty and blank lines are not counted
    // as skipped.
    EXPECT_EQ(Decode({ pass }).err, "2 records decoded, 3 lines skipped\n");
    // Report lines come in input order, as file:line: reason, before the summary.
    EXPECT_EQ(Decode({ "--report", pass }).err,
        pass + ":1: 24 characters, 92 expected (spaces do not count)\n" + pass
            + ":6: does not begin with BJ1S\n" + pass
            + ":7: 91 characters, 92 expected (spaces do not count)\n"
            + "2 records decoded, 3 lines skipped\n");
}

TEST_F(RunDecoderTest, ReportNamesUnreadableCharactersOfDecodedRecords)
{
    // Characters 21 to 23 of a default record are replaced; the report names them by 1-based
    // position and quotes what stood there.
    const std::string garbled = TelemetryLine().replace(20, 3, "\xC3\x98RU");
    const Result result = Decode({ "--report" }, garbled + "\n" + kRecord + "\n");
    EXPECT_EQ(result.err,
        "-:1: accepted, but characters 21 to 23 could not be read (\u2039\xC3\x98RU\u203A)\n"
        "2 records decoded, 1 with unreadable characters, 0 lines skipped\n");
}

// Without --report the summary still tells how many records hold values not to trust, the same
// whatever the number of threads.
TEST_F(RunDecoderTest, SummaryCountsRecordsWithUnreadableCharacters)
{
    const std::string garbled = TelemetryLine().replace(20, 3, "?RU");
    std::string text;
    // n = 7, 1007, 2007 and 2999 take the garbled record, which is 4 of the 3000.
    for (int n = 0; n < 3000; ++n)
        text += (n % 1000 == 7 || n == 2999 ? garbled : kRecord) + "\n";
    // A record cut short, which is the one skipped line.
    text += "BJ1SB broken off\n";
    for (const char *threads : { "1", "4" }) {
        const Result result = Decode({ "--threads", threads }, text);
        EXPECT_EQ(
            result.err, "3000 records decoded, 4 with unreadable characters, 1 line skipped\n")
            << threads << " threads";
    }
    // -q drops the summary even when records hold unreadable characters.
    EXPECT_EQ(Decode({ "-q" }, garbled + "\n").err, "");
}

// What a damaged log holds is a character of its line like any other: it counts toward the
// 92, no reader understands it, and the report shows it as U+FFFD, never as a terminal code.
TEST_F(RunDecoderTest, NulBytesBrokenUtf8AndControlCodesAreCharactersOfTheirLine)
{
    using namespace std::string_literals;
    // A record with "field" in place of its characters from 21 on, "count" of them.
    auto withField = [](const std::string &field, std::size_t count = 1) {
        return TelemetryLine().replace(20, count, field);
    };
    const std::string escapeC = "\x1B"s + "c";
    // Ten million spaces make the line far longer than any buffer; spaces do not count, so it is
    // still a record.
    const std::string padded = "BJ1S" + std::string(10'000'000, ' ') + withField("\x1B").substr(4);
    // Seven lines, in order: characters from 21 on replaced by a NUL, by an escape sequence of two
    // characters and by a lone byte; then a whole record followed by a NUL; then two more byte
    // sequences in place of character 21; then the padded record.
    const std::string file = m_dir.Write("damaged.txt",
        withField("\0"s) + "\n" + withField(escapeC, 2) + "\n" + withField("\xFF") + "\n" + kRecord
            + "\0"s + "\n" + withField("\xE2\x82") + "\n" + withField("\xC2\x9B") + "\n" + padded
            + "\n");
    const Result result = Decode({ "--report", file });
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> rows = Lines(result.out);
    ASSERT_EQ(rows.size(), 6u) << result.out;
    for (const auto &[row, line] : { std::pair { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 6 }, { 5, 7 } })
        EXPECT_TRUE(rows[static_cast<std::size_t>(row)].starts_with(
            file + "," + std::to_string(line) + "," + std::to_string(row) + ","))
            << rows[static_cast<std::size_t>(row)];
    const std::string unreadable = ": accepted, but characters 21 to 23 could not be read (\u2039";
    EXPECT_EQ(result.err,
        file + ":1" + unreadable + "\uFFFD00\u203A)\n" + file + ":2" + unreadable
            + "\uFFFDC0\u203A)\n" + file + ":3" + unreadable + "\uFFFD00\u203A)\n" + file
            + ":4: 93 characters, 92 expected (spaces do not count)\n" + file
            + ":5: 93 characters, 92 expected (spaces do not count)\n" + file + ":6" + unreadable
            + "\uFFFD00\u203A)\n" + file + ":7" + unreadable + "\uFFFD00\u203A)\n"
            + "5 records decoded, 5 with unreadable characters, 2 lines skipped\n");
}

TEST_F(RunDecoderTest, SummaryCountsInTheSingular)
{
    // One of each takes the singular, and zero takes the plural.
    EXPECT_EQ(Decode({}, kRecord + "\nx\n").err, "1 record decoded, 1 line skipped\n");
    EXPECT_EQ(Decode({}, "").err, "0 records decoded, 0 lines skipped\n");
}

TEST_F(RunDecoderTest, UnreadableInputsAreReportedAndTheOthersDecoded)
{
    const std::string first = m_dir.Write("first.txt", kRecord);
    const std::string last = m_dir.Write("last.txt", kRecord + "\n");
    fs::create_directory(m_dir.Path("folder"));
    // A missing file and a folder are each reported and passed over, and the files around them are
    // still decoded; any such failure makes the status 1.
    const Result result = Decode({ first, m_dir.Path("missing.txt"), m_dir.Path("folder"), last });
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[1], first + ",1,1," + kRecordValues);
    // Frame numbers run on across files, while line numbers restart.
    EXPECT_EQ(lines[2], last + ",1,2," + kRecordValues);
    EXPECT_EQ(result.err,
        "vantrel-decode: " + m_dir.Path("missing.txt") + ": No such file or directory\n"
            + "vantrel-decode: " + m_dir.Path("folder") + ": Is a directory\n"
            + "2 records decoded, 0 lines skipped\n");
}

TEST_F(RunDecoderTest, DashAndNoFileReadStandardInput)
{
    const std::string file = m_dir.Write("file.txt", kRecord);
    // "-" takes its place among the files; the second line of standard input, the spaced record,
    // becomes frame 2.
    const std::vector<std::string> lines
        = Lines(Decode({ file, "-" }, "heading\n" + Spaced(kRecord)).out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], file + ",1,1," + kRecordValues);
    EXPECT_EQ(lines[2], "-,2,2," + kRecordValues);
    // With no file given, standard input is read.
    EXPECT_EQ(Lines(Decode({}, kRecord).out).back(), "-,1,1," + kRecordValues);
}

TEST_F(RunDecoderTest, HugeLinesAreMeasuredWhole)
{
    // Three million spaces do not count, so this line is a record.
    const std::string padded = "BJ1S" + std::string(3'000'000, ' ') + kRecord.substr(4);
    const std::string garbage(3'000'000, 'x');
    const Result result = Decode({ "--report" }, garbage + "\n" + padded + "\r\n" + garbage);
    EXPECT_EQ(Lines(result.out).back(), "-,2,1," + kRecordValues);
    EXPECT_EQ(result.err,
        "-:1: 3000000 characters, 92 expected (spaces do not count)\n"
        "-:3: 3000000 characters, 92 expected (spaces do not count)\n"
        "1 record decoded, 2 lines skipped\n");
}

struct UsageCase
{
    const char *name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}
std::string UsageName(const testing::TestParamInfo<UsageCase> &info)
{
    return info.param.name;
}

class BadUsageTest : public testing::TestWithParam<UsageCase>
{
};
TEST_P(BadUsageTest, ExitsWithStatus2AndAHint)
{
    // kRecord is given as input, so an empty output shows that nothing was decoded.
    const Result result = Decode(GetParam().args, kRecord);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = Lines(result.err);
    // Exactly two lines: the error, then the hint.
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_TRUE(lines[0].starts_with("vantrel-decode: ")) << lines[0];
    EXPECT_EQ(lines[1], "Run with --help for more information.");
}
INSTANTIATE_TEST_SUITE_P(Args, BadUsageTest,
    testing::Values(UsageCase { "UnknownOption", { "--bogus" } },
        UsageCase { "UnknownFormat", { "--format", "xml" } },
        UsageCase { "FormatWithoutValue", { "--format" } },
        UsageCase { "FlagWithAWordForValue", { "--report=maybe" } }),
    UsageName);

TEST(HelpAndVersionTest, PrintOnStandardOutput)
{
    const Result help = Decode({ "--help" });
    EXPECT_EQ(help.status, 0);
    for (const char *word : { "--format", "--report", "--version", "FILE" })
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " missing from\n" << help.out;
    const Result version = Decode({ "--version" });
    EXPECT_EQ(version.status, 0);
    // The version string comes from the build.
    EXPECT_EQ(version.out, "vantrel-decode " VANTREL_VERSION "\n");
}

// The real executable, run by the shell in "folder": its exit status and its own streams.
// Standard output goes to "output" ("out.csv" inside the folder unless a path is given).
Result RunExecutable(
    const TempDir &folder, const std::string &arguments, const std::string &output = "out.csv")
{
    // The shell runs in the folder, so relative names in the arguments and redirections resolve
    // there; standard error always goes to err.txt.
    const std::string command = "cd '" + folder.Path() + "' && '" VANTREL_DECODE_PATH "' "
        + arguments + " >" + output + " 2>err.txt";
    const int raw = std::system(command.c_str());
    auto read = [&](const char *name) {
        std::ifstream file(folder.Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    // The status is -1 if the shell did not exit normally; out.csv is read whatever the output
    // was, so another output target reads back empty.
    return { WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("out.csv"), read("err.txt") };
}

class ExecutableTest : public testing::Test
{
protected:
    TempDir m_dir;
};

TEST_F(ExecutableTest, LfAndCrLfGiveTheSameOutput)
{
    m_dir.Write("lf.txt", Pass("\n"));
    m_dir.Write("crlf.txt", Pass("\r\n"));
    const Result lf = RunExecutable(m_dir, "--report - <lf.txt");
    const Result crlf = RunExecutable(m_dir, "--report - <crlf.txt");
    EXPECT_EQ(lf.status, 0);
    EXPECT_EQ(Lines(lf.out).size(), 3u);
    // LF and CR LF input give byte-identical output and report.
    EXPECT_EQ(lf.out, crlf.out);
    EXPECT_EQ(lf.err, crlf.err);
    // The executable writes what the in-process run writes.
    EXPECT_EQ(lf.out, Decode({}, Pass("\n")).out);
}

TEST_F(ExecutableTest, ExitStatusTellsWhatWentWrong)
{
    m_dir.Write("pass.txt", Pass("\n"));
    // The missing first file is reported, pass.txt is still decoded and the status is 1.
    const Result missing = RunExecutable(m_dir, "nope.txt pass.txt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(Lines(missing.out).size(), 3u);
    EXPECT_EQ(Lines(missing.err).front(), "vantrel-decode: nope.txt: No such file or directory");
    // An unknown format is a usage error, status 2.
    EXPECT_EQ(RunExecutable(m_dir, "--format xml pass.txt").status, 2);
    const Result version = RunExecutable(m_dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantrel-decode " VANTREL_VERSION "\n");
}

// A reader that goes away or a full disk ends the run at the first failed write, with one
// message giving the system's reason, even where SIGPIPE is ignored and no signal ends it.
TEST_F(ExecutableTest, FailedWriteEndsTheRunWithTheSystemsReason)
{
    m_dir.Write("pass.txt", Pass("\n"));
    // Every write to /dev/full fails for lack of space.
    const Result full = RunExecutable(m_dir, "pass.txt", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "vantrel-decode: standard output: No space left on device\n");

    // Far more rows than a pipe holds, so writes go on after the reader has left.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += kRecord + "\n";
    m_dir.Write("many.txt", many);
    // trap '' PIPE leaves SIGPIPE ignored, and an ignored signal stays ignored across exec, so the
    // decoder gets EPIPE from write instead of being killed. head -c 1 leaves after one byte, and
    // echo $? keeps the decoder's own status.
    const std::string command = "cd '" + m_dir.Path() + "' && trap '' PIPE && { '"
        VANTREL_DECODE_PATH "' many.txt many.txt 2>err.txt; echo $? >status.txt; } | head -c 1 >/dev/null";
    // A pipeline's status is that of its last command, head; the decoder's status is in
    // status.txt.
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto read = [&](const char *name) {
        std::ifstream file(m_dir.Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    EXPECT_EQ(read("status.txt"), "1\n");
    // Only one message, though the decoder still had many rows to write.
    EXPECT_EQ(read("err.txt"), "vantrel-decode: standard output: Broken pipe\n");
}

TEST_F(ExecutableTest, QuietLeavesOutTheSummaryOnlyOnSuccess)
{
    m_dir.Write("pass.txt", Pass("\n"));
    for (const char *quiet : { "-q", "--quiet" }) {
        const Result ok = RunExecutable(m_dir, std::string(quiet) + " pass.txt");
        EXPECT_EQ(ok.status, 0);
        EXPECT_EQ(Lines(ok.out).size(), 3u);
        EXPECT_EQ(ok.err, "") << quiet;
        // After a failure the summary is written even when quiet.
        const Result missing = RunExecutable(m_dir, std::string(quiet) + " nope.txt pass.txt");
        EXPECT_EQ(missing.status, 1);
        EXPECT_EQ(missing.err,
            "vantrel-decode: nope.txt: No such file or directory\n"
            "2 records decoded, 3 lines skipped\n")
            << quiet;
    }
    // With --report, quiet keeps the report lines and drops only the summary.
    EXPECT_EQ(RunExecutable(m_dir, "-q --report pass.txt").err,
        "pass.txt:1: 24 characters, 92 expected (spaces do not count)\n"
        "pass.txt:6: does not begin with BJ1S\n"
        "pass.txt:7: 91 characters, 92 expected (spaces do not count)\n");
}

// Reads from "fd" until "text" holds "lines" lines; false when nothing more comes within
// "seconds" (the guard against a test that would otherwise wait forever).
bool ReadLines(int fd, int lines, int seconds, std::string &text)
{
    // Counts every LF read so far, so a read that brings several lines at once ends the loop.
    while (std::count(text.begin(), text.end(), '\n') < lines) {
        pollfd ready { fd, POLLIN, 0 };
        if (poll(&ready, 1, seconds * 1000) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // 0 is end of input, meaning the writer has closed its end.
        if (got <= 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// Live input: standard input, or a named pipe given as a file.
struct LiveCase
{
    const char *name;
    bool namedPipe;
};

void PrintTo(const LiveCase &c, std::ostream *os)
{
    *os << c.name;
}
std::string LiveName(const testing::TestParamInfo<LiveCase> &info)
{
    return info.param.name;
}

class LiveInputTest : public testing::TestWithParam<LiveCase>
{
protected:
    TempDir m_dir;
};
TEST_P(LiveInputTest, RowsAppearWhileTheInputIsStillOpen)
{
    const std::string fifo = m_dir.Path("live.fifo");
    if (GetParam().namedPipe) {
        // The named pipe is made only for the case that reads it.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Standard input comes from toChild and standard output goes to fromChild.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        // The child closes all four inherited ends; if it kept the write end of toChild, its
        // standard input would never reach end of input.
        for (int fd : { toChild[0], toChild[1], fromChild[0], fromChild[1] })
            close(fd);
        if (GetParam().namedPipe) {
            execl(VANTREL_DECODE_PATH, VANTREL_DECODE_PATH, fifo.c_str(),
                static_cast<char *>(nullptr));
        } else {
            execl(VANTREL_DECODE_PATH, VANTREL_DECODE_PATH, static_cast<char *>(nullptr));
        }
        // Reached only if exec fails; _exit leaves without running the test process's exit
        // handlers in the child.
        _exit(127);
    }
    // The parent closes its copy of the write end of fromChild, so its reads see end of input once
    // the child exits.
    close(toChild[0]);
    close(fromChild[1]);
    int input = toChild[1];
    if (GetParam().namedPipe) {
        // In the named pipe case standard input is closed at once and stays empty, and the record
        // goes through the pipe file instead.
        close(toChild[1]);
        input = open(fifo.c_str(), O_WRONLY); // waits for the decoder to open it
        ASSERT_GE(input, 0);
    }

    // One record, as a decoder appending to its log would write it; the input stays open.
    const std::string line = kRecord + "\n";
    ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::string output;
    // The header plus one row must arrive within 20 seconds while the input is still open.
    const bool rowArrived = ReadLines(fromChild[0], 2, 20, output);
    close(input);
    // Asks for one line more than will come, so it reads until the decoder closes its output.
    ReadLines(fromChild[0], 3, 20, output);
    close(fromChild[0]);
    int status = 0;
    // Reaps the child so that its exit status can be checked.
    waitpid(child, &status, 0);

    EXPECT_TRUE(rowArrived) << "output before the input closed: \"" << output << '"';
    const std::string source = GetParam().namedPipe ? fifo : "-";
    // The source column is the pipe's path, or - for standard input.
    EXPECT_NE(output.find(source + ",1,1," + kRecordValues), std::string::npos) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
INSTANTIATE_TEST_SUITE_P(Inputs, LiveInputTest,
    testing::Values(LiveCase { "StandardInput", false }, LiveCase { "NamedPipe", true }), LiveName);

// A log with everything a real one holds, and what a fuzzer would add: records written as
// listeners do, lower case, CR LF, fields of every kind of character, broken copies, stray
// bytes and lines longer than a block.
std::string MixedLog(unsigned seed, std::size_t lines)
{
    std::mt19937 random(seed);
    // Takes one character of the set, chosen by the shared generator.
    auto pick = [&](std::string_view from) { return from[random() % from.size()]; };
    // The wider set adds space, tab, punctuation and two bytes above 127 to the plain characters.
    const std::string_view fieldCharacters = "0123456789TRUVIKMNABCDEFXYZ.+-&H TTTT\t\x80\xC3";
    std::string log;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = kRecord;
        // From character 14 on, one character in four comes from the wider set; the first 14 are
        // kept.
        for (std::size_t c = 14; c < line.size(); ++c)
            line[c] = random() % 4 == 0 ? pick(fieldCharacters) : pick("0123456789TRUVIKMNABCDEF");
        // Twelve equally likely cases: 0 lowers the line, 1 cuts it to 0 to 91 characters, 2
        // replaces it with a heading, 3 puts 3000 to 5999 spaces after BJ1S, 4 adds one character,
        // and 5 to 11, seven of the twelve, space it in groups of three.
        switch (random() % 12) {
        case 0:
            line = Lower(line);
            break;
        case 1:
            line.resize(random() % line.size());
            break;
        case 2:
            line = "pass of XW-2" + std::string(1, pick("ABCDEF"));
            break;
        case 3:
            line = "BJ1S" + std::string(3000 + random() % 3000, ' ') + line.substr(4);
            break;
        case 4:
            line += std::string(1, pick("X\xE2\x82\xAC"));
            break;
        default:
            line = Spaced(line);
        }
        // One line in five ends in CR LF.
        log += line + (random() % 5 == 0 ? "\r\n" : "\n");
    }
    return log;
}

// Where "actual" first differs from "expected", with some text around it: a whole log would
// drown the failure message.
std::string FirstDifference(const std::string &actual, const std::string &expected)
{
    // The four-iterator mismatch stops at the shorter end, so a difference in length is found too.
    const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    // Equal texts give an empty string.
    if (a == actual.end() && e == expected.end())
        return {};
    const auto at = static_cast<std::size_t>(a - actual.begin());
    // Shows up to 80 bytes before the difference and 160 in all: a difference at byte 200 shows
    // bytes 120 to 279 of both texts.
    const std::size_t from = at > 80 ? at - 80 : 0;
    return "at byte " + std::to_string(at) + ": \"" + actual.substr(from, 160) + "\" where \""
        + expected.substr(from, 160) + "\" was expected";
}

// The work is cut into blocks decoded on several threads; the output must be what one thread
// writes, byte for byte and in input order, wherever the blocks are cut.
TEST(DecodingThreads, GiveTheOutputOfOneThread)
{
    TempDir dir;
    const std::string first = dir.Write("first.txt", MixedLog(1, 1500));
    const std::string second = dir.Write("second.txt", MixedLog(2, 700));
    const std::string input = MixedLog(3, 300);
    auto run = [&](const std::vector<std::string> &args, std::size_t blockSize) {
        std::istringstream in(input);
        std::string out;
        std::ostringstream err;
        const cli::DecoderStreams streams {
            [&in](char *buffer, std::size_t size, int &) {
                in.read(buffer, static_cast<std::streamsize>(std::min<std::size_t>(size, 777)));
                return static_cast<std::size_t>(in.gcount());
            },
            [&out](std::string_view text) {
                // Every write is appended to out.
                out += text;
                return 0;
            },
            err,
        };
        // The third argument carries the block size, and 0 is one of the cases.
        const int status = cli::RunDecoder(args, streams, { blockSize });
        return std::tuple { status, out, err.str() };
    };
    auto differences = [](const auto &actual, const auto &expected) {
        return std::to_string(std::get<0>(actual)) + " for " + std::to_string(std::get<0>(expected))
            + "; output " + FirstDifference(std::get<1>(actual), std::get<1>(expected))
            + "; report " + FirstDifference(std::get<2>(actual), std::get<2>(expected));
    };
    for (const char *format : { "csv", "json" }) {
        // Two files with standard input between them, so the source changes twice within one run.
        const std::vector<std::string> common { "--report", "--format", format, first, "-", second };
        std::vector<std::string> single = common;
        single.insert(single.begin(), { "--threads", "1" });
        // The reference run uses one thread and block size 0.
        const auto expected = run(single, 0);
        // Guards against a reference output or report too small for the comparison to mean
        // anything.
        ASSERT_GT(std::get<1>(expected).size(), 100'000u);
        ASSERT_NE(std::get<2>(expected).find(":7: "), std::string::npos) << "the report has lines";
        // 4 block sizes by 3 thread counts for each of 2 formats: 24 runs compared.
        for (const std::size_t blockSize : { 0, 100, 4096, 65536 }) {
            for (const char *threads : { "1", "2", "5" }) {
                std::vector<std::string> args = common;
                args.insert(args.begin(), { "--threads", threads });
                const auto actual = run(args, blockSize);
                // Tuple equality compares the status, output and report at once.
                EXPECT_TRUE(actual == expected) << format << ", " << threads
                                                << " threads, blocks of " << blockSize << ": "
                                                << differences(actual, expected);
            }
        }
    }
}

} // namespace
