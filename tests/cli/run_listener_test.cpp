#include "cli/run_listener.h"

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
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
Result Listen(const std::vector<std::string> &args, const std::string &input = {},
    bool terminal = false)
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
        const auto cut = static_cast<std::size_t>(
            (spans[0].endSeconds + spans[1].startSeconds) / 2 * 8000);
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
        EXPECT_TRUE(result.err.starts_with("2 records heard in ")) << input.name << ": " << result.err;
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
    const Result result = Listen({ Path("pass.wav"), Path("cut.flac"), Path("garbage.wav"),
        Path("cut.wav"), Path("missing.wav"), Path("empty.ogg"), s_folder.string(),
        Path("stereo.flac") });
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
    ASSERT_EQ(Shell(in + "'" VANTREL_LISTEN_PATH "' -q pass.wav | '" VANTREL_DECODE_PATH
                         "' -q >heard.csv"),
        0);
    ASSERT_EQ(Shell(in + "'" VANTREL_DECODE_PATH "' -q <sent.txt >sent.csv"), 0);
    const std::string heard = ReadFile(Path("heard.csv"));
    EXPECT_EQ(Lines(heard).size(), 3u) << heard;
    EXPECT_EQ(heard, ReadFile(Path("sent.csv")));
}

TEST_F(ListenerFiles, FailedWriteEndsTheRunWithTheSystemsReason)
{
    const std::string command = "cd '" + s_folder.string() + "' && '" VANTREL_LISTEN_PATH
                                "' pass.wav pass.wav >/dev/full 2>full.txt";
    EXPECT_EQ(Shell(command), 1);
    EXPECT_EQ(ReadFile(Path("full.txt")), "vantrel-listen: standard output: No space left on device\n");
}

} // namespace
