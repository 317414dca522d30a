#include "cli/run_listener.h"

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "decoding/heard_line.h"
#include "listening/audio_input.h"
#include "listening/heard_record.h"
#include "listening/listener.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Two records of XW-2C as a listener would copy them, without spaces.
std::vector<std::string> SentRecords()
{
    bench::TelemetryWriter writer(12);
    std::vector<std::string> records;
    for (int i = 0; i < 2; ++i) {
        std::string record = writer.Record(3);
        std::erase(record, ' ');
        records.push_back(record);
    }
    return records;
}

std::string Grouped(const std::string &record)
{
    listening::HeardRecord heard;
    heard.text = record;
    return listening::GroupedText(heard);
}

std::string TextLines(const std::vector<std::string> &records)
{
    std::string text;
    for (const std::string &record : records)
        text += Grouped(record) + "\n";
    return text;
}

bench::BeaconOptions Keying(double sampleRate, double snrDb)
{
    bench::BeaconOptions options;
    options.sampleRate = sampleRate;
    options.snrDb = snrDb;
    return options;
}

std::vector<std::string> Keyed()
{
    std::vector<std::string> keyed;
    for (const std::string &record : SentRecords())
        keyed.push_back(bench::KeyedGroups(record));
    return keyed;
}

std::vector<float> Beacon(double sampleRate, double snrDb)
{
    return bench::SynthesizeBeacon(Keyed(), Keying(sampleRate, snrDb));
}

// Writes "channels" (one vector of samples each, all as long) as a sound file of "format".
void WriteSound(const std::string &path, int format, double sampleRate,
    const std::vector<std::vector<float>> &channels)
{
    SF_INFO info {};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<float> frames;
    for (std::size_t i = 0; i < channels[0].size(); ++i) {
        for (const std::vector<float> &channel : channels)
            frames.push_back(channel[i]);
    }
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(file);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct Result
{
    int status;
    std::string out;
    std::string err;
};

// Runs vantrel-listen in-process; "input" names the file standard input reads, if any.
Result Listen(
    const std::vector<std::string> &args, const std::string &input = {}, bool terminal = false)
{
    const int fd = input.empty() ? ::open("/dev/null", O_RDONLY) : ::open(input.c_str(), O_RDONLY);
    std::string out;
    std::ostringstream err;
    const cli::ListenerStreams streams {
        fd,
        [&out](std::string_view text) {
            out += text;
            return 0;
        },
        err,
        terminal,
    };
    const int status = cli::RunListener(args, streams);
    ::close(fd);
    return { status, out, err.str() };
}

// The recordings every test hears, made once: the same two records keyed at 8 kHz into a mono
// WAV and at 44.1 kHz into a stereo FLAC (one channel at half the level of the other), the
// 8 kHz samples again as raw 16-bit samples, noise alone, and damaged files.
class ListenerFiles : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = fs::temp_directory_path() / ("vantrel-listen-" + std::to_string(::getpid()));
        fs::create_directories(s_folder);
        const std::vector<float> low = Beacon(8000, 10);
        WriteSound(Path("pass.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, { low });
        WriteSound(Path("pass.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, { low });
        std::vector<float> high = Beacon(44100, 10);
        std::vector<float> half = high;
        for (float &sample : half)
            sample *= 0.5f;
        WriteSound(Path("stereo.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, { high, half });

        std::string raw;
        for (const float sample : low) {
            const auto value = static_cast<std::int16_t>(
                std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
            raw.push_back(static_cast<char>(value & 0xFF));
            raw.push_back(static_cast<char>((value >> 8) & 0xFF));
        }
        WriteFile(Path("pass.raw"), raw);

        std::mt19937 random(5);
        std::normal_distribution<float> gauss(0.0f, 0.1f);
        std::vector<float> noise(8000 * 60);
        for (float &sample : noise)
            sample = gauss(random);
        WriteSound(Path("noise.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, { noise });

        // Cut in the pause between the records: the first is whole and is heard, the second
        // is missing. A FLAC of the first part ends where that part ends in the whole file.
        const std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(Keyed(), Keying(8000, 10));
        const auto cut
            = static_cast<std::size_t>((spans[0].endSeconds + spans[1].startSeconds) / 2 * 8000);
        const std::string wav = ReadFile(Path("pass.wav"));
        WriteFile(Path("cut.wav"), wav.substr(0, 44 + 2 * cut));
        WriteSound(Path("part.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000,
            { std::vector<float>(low.begin(), low.begin() + static_cast<std::ptrdiff_t>(cut)) });
        const std::string flac = ReadFile(Path("pass.flac"));
        WriteFile(Path("cut.flac"), flac.substr(0, fs::file_size(Path("part.flac"))));
        std::string garbage(20000, '\0');
        for (char &c : garbage)
            c = static_cast<char>(random());
        WriteFile(Path("garbage.wav"), garbage);
        WriteFile(Path("empty.ogg"), "");
        WriteFile(Path("sent.txt"), TextLines(SentRecords()));

        // A header naming a rate nothing can be heard at: the samples are plain noise.
        WriteSound(Path("rate33.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 33, { noise });
        WriteSound(Path("pass.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, { low });
        const std::string ogg = ReadFile(Path("pass.ogg"));
        WriteFile(Path("cut.ogg"), ogg.substr(0, ogg.size() * 3 / 4));
        // 32-bit float samples with a run of NaN and infinity in the first record's lead.
        std::string f32;
        for (std::size_t i = 0; i < low.size(); ++i) {
            float value = low[i];
            if (i >= 100 && i < 150)
                value = i % 2 == 0 ? NAN : INFINITY;
            f32.append(reinterpret_cast<const char *>(&value), sizeof value);
        }
        WriteFile(Path("pass.f32"), f32);
    }

    static void TearDownTestSuite() { fs::remove_all(s_folder); }

    static std::string Path(const std::string &name) { return (s_folder / name).string(); }

    static fs::path s_folder;
};

fs::path ListenerFiles::s_folder;

// The same keyed records at 8 kHz in a mono WAV, at 44.1 kHz in a stereo FLAC, as raw samples
// on standard input and as a WAV streamed through standard input give the same lines.
TEST_F(ListenerFiles, HearsTheSameRecordsWhateverTheRateChannelsAndFormat)
{
    const std::string expected = TextLines(SentRecords());
    struct Input
    {
        const char *name;
        std::vector<std::string> args;
        std::string standardInput;
    };
    for (const Input &input : std::vector<Input> {
             { "mono WAV at 8 kHz", { Path("pass.wav") }, {} },
             { "stereo FLAC at 44.1 kHz", { Path("stereo.flac") }, {} },
             { "raw samples on standard input", { "--rate", "8000", "-" }, Path("pass.raw") },
             { "WAV on standard input", {}, Path("pass.wav") },
         }) {
        const Result result = Listen(input.args, input.standardInput);
        EXPECT_EQ(result.status, 0) << input.name << ": " << result.err;
        EXPECT_EQ(result.out, expected) << input.name;
        EXPECT_TRUE(result.err.starts_with("2 records heard in "))
            << input.name << ": " << result.err;
    }
}

// JSON Lines carry what the listener found for each record, figures rounded to what they mean.
TEST_F(ListenerFiles, JsonGivesWhatTheListenerFound)
{
    const std::unique_ptr<listening::AudioSource> source
        = listening::OpenAudioFile(Path("pass.wav"));
    listening::Listener listener(source->SampleRate());
    std::vector<float> block(4800);
    for (std::size_t got; (got = source->Read(block)) > 0;)
        listener.Feed({ block.data(), got });
    listener.Finish();
    const std::vector<listening::HeardRecord> heard = listener.TakeRecords();
    ASSERT_EQ(heard.size(), 2u);

    const Result result = Listen({ "--format", "json", Path("pass.wav") });
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), heard.size()) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::ordered_json record = nlohmann::ordered_json::parse(lines[i]);
        std::vector<std::string> keys;
        for (const auto &item : record.items())
            keys.push_back(item.key());
        EXPECT_EQ(keys,
            (std::vector<std::string> { "source", "record", "start_seconds", "end_seconds",
                "tone_hz", "wpm", "snr_db", "text", "certainty" }));
        EXPECT_EQ(record["record"], i + 1);
        EXPECT_EQ(record["source"], Path("pass.wav"));
        EXPECT_EQ(record["text"], heard[i].text);
        EXPECT_EQ(record["text"], SentRecords()[i]);
        EXPECT_NEAR(record["start_seconds"].get<double>(), heard[i].startSeconds, 0.0005);
        EXPECT_NEAR(record["end_seconds"].get<double>(), heard[i].endSeconds, 0.0005);
        EXPECT_NEAR(record["tone_hz"].get<double>(), heard[i].toneHz, 0.05);
        EXPECT_NEAR(record["wpm"].get<double>(), heard[i].wpm, 0.005);
        EXPECT_NEAR(record["snr_db"].get<double>(), heard[i].snrDb, 0.05);
        ASSERT_EQ(record["certainty"].size(), heard[i].certainty.size());
        for (std::size_t c = 0; c < heard[i].certainty.size(); ++c)
            EXPECT_NEAR(record["certainty"][c].get<double>(), heard[i].certainty[c], 0.0005);
    }
}

// A damaged file is named with its reason and the run ends with status 1, but every other file
// is still heard, before it and after it.
TEST_F(ListenerFiles, DamagedFilesAreReportedAndTheOthersHeard)
{
    const Result result
        = Listen({ Path("pass.wav"), Path("cut.flac"), Path("garbage.wav"), Path("cut.wav"),
            Path("missing.wav"), Path("empty.ogg"), s_folder.string(), Path("stereo.flac") });
    EXPECT_EQ(result.status, 1);
    const std::string records = TextLines(SentRecords());
    // The record before each cut is heard.
    const std::string first = TextLines({ SentRecords()[0] });
    EXPECT_EQ(result.out, records + first + first + records);
    const std::vector<std::string> errors = Lines(result.err);
    ASSERT_EQ(errors.size(), 7u) << result.err;
    const std::string prefix = "vantrel-listen: ";
    EXPECT_TRUE(errors[0].starts_with(prefix + Path("cut.flac") + ": damaged")) << errors[0];
    EXPECT_EQ(errors[1], prefix + Path("garbage.wav") + ": Format not recognised");
    EXPECT_TRUE(errors[2].starts_with(prefix + Path("cut.wav") + ": cut short: it ends after "))
        << errors[2];
    EXPECT_EQ(errors[3], prefix + Path("missing.wav") + ": No such file or directory");
    EXPECT_TRUE(errors[4].starts_with(prefix + Path("empty.ogg") + ": ")) << errors[4];
    EXPECT_EQ(errors[5], prefix + s_folder.string() + ": Is a directory");
    EXPECT_TRUE(errors[6].starts_with("6 records heard in ")) << errors[6];
}

TEST_F(ListenerFiles, NoiseGivesNoRecordAndTheReportSaysWhy)
{
    const Result quiet = Listen({ Path("noise.wav") });
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "0 records heard in 1:00 of audio\n");
    const Result report = Listen({ "--report", Path("noise.wav") });
    const std::vector<std::string> lines = Lines(report.err);
    ASSERT_EQ(lines.size(), 2u) << report.err;
    const std::string start = Path("noise.wav") + ": 0 records heard in 1:00 of audio at 8000 Hz";
    EXPECT_TRUE(lines[0].starts_with(start)) << lines[0];
    EXPECT_GT(lines[0].size(), start.size() + 2) << "a reason follows: " << lines[0];
}

TEST_F(ListenerFiles, ProgressOnlyOnATerminalAndOnlyOnStandardError)
{
    const Result file = Listen({ Path("pass.wav") });
    EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;
    const Result terminal = Listen({ Path("pass.wav") }, {}, true);
    EXPECT_EQ(terminal.out, file.out);
    std::string progress = "\r";
    progress += Path("pass.wav");
    progress += ": 0:";
    EXPECT_NE(terminal.err.find(progress), std::string::npos) << terminal.err;
    // The progress line is wiped before the summary.
    const std::string summary = file.err;
    EXPECT_TRUE(terminal.err.ends_with(std::string(1, '\r').append(summary))) << terminal.err;
    EXPECT_EQ(Listen({ "-q", Path("pass.wav") }, {}, true).err, "");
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

class ListenerUsageTest : public testing::TestWithParam<UsageCase>
{
};
TEST_P(ListenerUsageTest, ExitsWithStatus2AndAHint)
{
    const Result result = Listen(GetParam().args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = Lines(result.err);
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_TRUE(lines[0].starts_with("vantrel-listen: ")) << lines[0];
    EXPECT_EQ(lines[1], "Run with --help for more information.");
}
INSTANTIATE_TEST_SUITE_P(Args, ListenerUsageTest,
    testing::Values(UsageCase { "UnknownOption", { "--bogus" } },
        UsageCase { "UnknownFormat", { "--format", "csv" } },
        UsageCase { "RateNotANumber", { "--rate", "fast", "-" } },
        UsageCase { "RateNotPositive", { "--rate", "0", "-" } },
        UsageCase { "RateNotANumberAtAll", { "--rate", "nan", "-" } },
        UsageCase { "RateTiny", { "--rate", "1e-300", "-" } },
        UsageCase { "RateHuge", { "--rate", "1e300", "-" } },
        UsageCase { "RateWithTooFewSamplesForATone", { "--rate", "33", "-" } },
        UsageCase { "RateAboveAnySoundCard", { "--rate", "384001", "-" } },
        UsageCase { "EncodingWithoutRate", { "--encoding", "f32", "-" } },
        UsageCase { "UnknownEncoding", { "--encoding", "s24", "--rate", "8000", "-" } },
        UsageCase { "NoChannels", { "--channels", "0", "--rate", "8000", "-" } },
        UsageCase { "StartNotATime", { "--start", "yesterday", "pass.wav" } },
        UsageCase { "RateWithoutStandardInput", { "--rate", "8000", "pass.wav" } },
        UsageCase { "ToneRangeUpsideDown", { "--min-tone", "900", "--max-tone", "800" } },
        UsageCase { "SpeedRangeUpsideDown", { "--min-wpm", "30", "--max-wpm", "20" } }),
    UsageName);

TEST(ListenerHelpAndVersion, PrintOnStandardOutput)
{
    const Result help = Listen({ "--help" });
    EXPECT_EQ(help.status, 0);
    for (const char *word : { "--format", "--rate", "--report", "--quiet", "--version", "FILE" })
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " missing from\n" << help.out;
    const Result version = Listen({ "--version" });
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "vantrel-listen " VANTREL_VERSION "\n");
}

// The real programs, run by the shell in the fixtures' folder.
int Shell(const std::string &command)
{
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// What a listener does with a recording: hear it and decode it, in one pipeline. The frames
// must be those of the records that were sent.
TEST_F(ListenerFiles, HeardRecordsDecodeToTheFramesSent)
{
    const std::string in = "cd '" + s_folder.string() + "' && ";
    ASSERT_EQ(
        Shell(
            in + "'" VANTREL_LISTEN_PATH "' -q pass.wav | '" VANTREL_DECODE_PATH "' -q >heard.csv"),
        0);
    ASSERT_EQ(Shell(in + "'" VANTREL_DECODE_PATH "' -q <sent.txt >sent.csv"), 0);
    const std::string heard = ReadFile(Path("heard.csv"));
    EXPECT_EQ(Lines(heard).size(), 3u) << heard;
    EXPECT_EQ(heard, ReadFile(Path("sent.csv")));
}

struct DamageCase
{
    const char *name;
    std::string command; // run in the fixtures' folder; LISTEN stands for the program
    int status;
    std::string firstError; // the start of standard error's first line
    std::size_t records; // lines on standard output
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class ListenerDamage : public ListenerFiles, public testing::WithParamInterface<DamageCase>
{
};

// Every cut file is reported with status 1 after the records before the cut, through a pipe as
// from a file; what streams through a pipe (FLAC and Ogg too) is heard whole.
TEST_P(ListenerDamage, IsToldAfterTheRecordsBeforeIt)
{
    const DamageCase &c = GetParam();
    std::string command = c.command;
    const std::string program = "'" VANTREL_LISTEN_PATH "'";
    for (std::size_t at; (at = command.find("LISTEN")) != std::string::npos;)
        command.replace(at, 6, program);
    const int status
        = Shell("cd '" + s_folder.string() + "' && (" + command + ") >damage.out 2>damage.err");
    EXPECT_EQ(status, c.status) << command;
    const std::vector<std::string> errors = Lines(ReadFile(Path("damage.err")));
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors[0].starts_with(c.firstError)) << errors[0];
    EXPECT_EQ(Lines(ReadFile(Path("damage.out"))).size(), c.records);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ListenerDamage,
    testing::Values(DamageCase { "HeaderAt33Hz", "LISTEN rate33.wav", 1,
                        "vantrel-listen: rate33.wav: its header gives a sample rate of 33 Hz", 0 },
        DamageCase { "CutWavThroughAPipe", "cat cut.wav | LISTEN", 1,
            "vantrel-listen: standard input: damaged or cut short", 1 },
        DamageCase { "CutOgg", "LISTEN cut.ogg", 1, "vantrel-listen: cut.ogg: cut short", 1 },
        DamageCase { "CutOggThroughAPipe", "cat cut.ogg | LISTEN", 1,
            "vantrel-listen: standard input: cut short", 1 },
        DamageCase { "CutFlacThroughAPipe", "cat cut.flac | LISTEN", 1,
            "vantrel-listen: standard input: damaged or cut short", 1 },
        DamageCase { "FlacThroughAPipe", "cat pass.flac | LISTEN", 0, "2 records heard", 2 },
        DamageCase { "FlacThroughAFifo",
            "rm -f fifo && mkfifo fifo && (cat pass.flac >fifo &) && LISTEN fifo", 0,
            "2 records heard", 2 },
        DamageCase { "OggThroughAPipe", "cat pass.ogg | LISTEN", 0, "2 records heard", 2 },
        DamageCase { "NotANumberAmongRawSamples", "LISTEN --rate 8000 --encoding f32 - <pass.f32",
            0, "2 records heard", 2 }),
    [](const testing::TestParamInfo<DamageCase> &test) { return std::string(test.param.name); });

// Non-finite samples are heard as silence and counted in the report.
TEST_F(ListenerFiles, CountsSamplesThatAreNotNumbers)
{
    const Result result
        = Listen({ "--report", "--rate", "8000", "--encoding", "f32", "-" }, Path("pass.f32"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, TextLines(SentRecords()));
    EXPECT_NE(result.err.find("; 50 samples not a number, heard as silence"), std::string::npos)
        << result.err;
}

// The records' UTC start: from --start, else from a SatNOGS file name; the report says which.
TEST_F(ListenerFiles, StartTimesFromTheOptionOrTheFileName)
{
    fs::copy_file(Path("pass.wav"), Path("satnogs_9284942_2026-12-13T14-03-05.wav"),
        fs::copy_options::overwrite_existing);
    const Result named = Listen(
        { "--format", "json", "--report", Path("satnogs_9284942_2026-12-13T14-03-05.wav") });
    ASSERT_EQ(named.status, 0) << named.err;
    const std::vector<std::string> lines = Lines(named.out);
    ASSERT_EQ(lines.size(), 2u);
    const auto first = decoding::ReadHeardJson(lines[0]);
    ASSERT_TRUE(first && first->startUtc && first->startSeconds);
    EXPECT_NEAR(static_cast<double>(*first->startUtc - *decoding::ReadUtc("2026-12-13T14:03:05Z")),
        *first->startSeconds * 1000, 1.0);
    EXPECT_NE(named.err.find("start time from the SatNOGS file name (2026-12-13T14:03:05.000Z)"),
        std::string::npos)
        << named.err;

    const Result given
        = Listen({ "--timestamp", "--start", "2027-01-02T03:04:05+01:00", Path("pass.wav") });
    ASSERT_EQ(given.status, 0) << given.err;
    const std::vector<std::string> text = Lines(given.out);
    ASSERT_EQ(text.size(), 4u) << given.out;
    const auto stamp = decoding::ReadTimestampLine(text[0]);
    ASSERT_TRUE(stamp) << text[0];
    EXPECT_NEAR(static_cast<double>(*stamp - *decoding::ReadUtc("2027-01-02T02:04:05Z")),
        *first->startSeconds * 1000, 1.0);
    EXPECT_EQ(text[1], Grouped(SentRecords()[0]));

    // Without a time: no timestamp line, and the report says so.
    const Result none = Listen({ "--timestamp", "--report", Path("pass.wav") });
    EXPECT_EQ(none.out, TextLines(SentRecords()));
    EXPECT_NE(none.err.find("start time unknown"), std::string::npos) << none.err;
}

// Ctrl+C on a live input: the record still waiting for its pause is written, then the summary.
TEST_F(ListenerFiles, InterruptWritesEveryRecordHeardAndTheSummary)
{
    // The pass's samples through a FIFO its writer keeps open, as a receiver would; the second
    // record ends a second before the samples do, so only the interrupt brings it out. Once the
    // writer is done, at most a pipe's buffer (4 s of audio) is left to read: the listener reads
    // that in far less than the second it is given.
    const std::string command = "cd '" + s_folder.string() + "' && rm -f live written; mkfifo live; "
        "( cat pass.raw; : >written; exec sleep 120 ) >live & feeder=$!; '" VANTREL_LISTEN_PATH
        "' --rate 8000 - <live >live.out 2>live.err & listener=$!; "
        "for i in $(seq 600); do [ -e written ] && [ -s live.out ] && break; sleep 0.1; done; "
        "sleep 1; kill -INT $listener; wait $listener; status=$?; kill $feeder; exit $status";
    EXPECT_EQ(Shell(command), 130);
    EXPECT_EQ(ReadFile(Path("live.out")), TextLines(SentRecords()));
    const std::string err = ReadFile(Path("live.err"));
    EXPECT_TRUE(err.starts_with("2 records heard in ")) << err;
    EXPECT_TRUE(err.ends_with(", stopped by a signal\n")) << err;
}

TEST_F(ListenerFiles, FailedWriteEndsTheRunWithTheSystemsReason)
{
    const std::string command = "cd '" + s_folder.string()
        + "' && '" VANTREL_LISTEN_PATH "' pass.wav pass.wav >/dev/full 2>full.txt";
    EXPECT_EQ(Shell(command), 1);
    EXPECT_EQ(
        ReadFile(Path("full.txt")), "vantrel-listen: standard output: No space left on device\n");
}

} // namespace
