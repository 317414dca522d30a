/*
 * Tests the audio input through AudioSource: OpenAudioFile reads sound files in formats handled by
 * libsndfile, and OpenRawPcm reads signed 16-bit little-endian samples from a file descriptor.
 * Test sounds are written with libsndfile into a per-test temporary folder and read back by
 * calling Read until it returns 0. The checks cover the sample rate, the duration, the mixing of
 * all channels into one, errors thrown as AudioError with a readable what(), and the reading of
 * samples that come before damage in a file. The parameterised suites run one test body for each
 * format or damage case, named after the case.
 */
#include "listening/audio_input.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder name joins the process id and the test name, so that tests and concurrent runs do not
// share a folder.
class TempDir
{
public:
    TempDir()
    {
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path()
            / ("vantrel-audio-" + std::to_string(::getpid()) + "-" + test->name());
        // Clears anything left by an earlier run before creating the folder; the destructor
        // removes it again. Path("") is the folder itself.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string Path(const std::string &name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// A tone of "hz" at "level" for "frames" samples.
std::vector<float> Tone(double hz, double rate, std::size_t frames, float level)
{
    std::vector<float> tone(frames);
    // Sample i is level·sin(2π·hz·i/rate). At 700 Hz and 8000 Hz, for example, one period lasts
    // about 11.4 samples.
    for (std::size_t i = 0; i < frames; ++i)
        tone[i] = level
            * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return tone;
}

void WriteSound(const std::string &path, int format, int rate,
    const std::vector<std::vector<float>> &channels)
{
    // Every channel must be at least as long as channels[0], because that length sets the frame
    // count.
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> frames;
    // libsndfile expects interleaved frames: frame i holds channel 0, then channel 1 and so on,
    // all at index i.
    for (std::size_t i = 0; i < channels[0].size(); ++i) {
        for (const std::vector<float> &channel : channels)
            frames.push_back(channel[i]);
    }
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(channels[0].size()));
    sf_close(file);
}

std::string ReadBytes(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every sample of "source", read in blocks of "block".
std::vector<float> ReadAll(listening::AudioSource &source, std::size_t block = 1000)
{
    std::vector<float> all;
    std::vector<float> buffer(block);
    // Read returns how many samples it placed in the buffer, and 0 at the end; only those samples
    // are appended.
    for (std::size_t got; (got = source.Read(buffer)) > 0;)
        all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    return all;
}

struct FormatCase
{
    const char *name;
    int format;
    int rate;
    // With lossless set, every sample is compared; without it, only the total power is.
    std::vector<float> gains; // one per channel
    bool lossless;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}
std::string FormatName(const testing::TestParamInfo<FormatCase> &info)
{
    return info.param.name;
}

class SoundFormatTest : public testing::TestWithParam<FormatCase>
{
};
// The channels come out mixed into one: the mean of the channels, at the file's own rate.
TEST_P(SoundFormatTest, GivesTheChannelsMixedAtTheFilesRate)
{
    const FormatCase &c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("tone");
    // The count is deliberately uneven: at 8000 Hz it is 4123, which is not a multiple of the read
    // block of 777, so the last Read returns fewer samples.
    const std::size_t frames = static_cast<std::size_t>(c.rate) / 2 + 123;
    const std::vector<float> tone = Tone(700, c.rate, frames, 0.5f);
    std::vector<std::vector<float>> channels;
    std::vector<float> mixed(frames, 0.0f);
    for (const float gain : c.gains) {
        channels.emplace_back(tone);
        for (std::size_t i = 0; i < frames; ++i) {
            channels.back()[i] *= gain;
            // The expected mono sample is the mean of tone·gain over all channels. For the gains 1
            // and 0.5 this is 0.75 times the tone.
            mixed[i] += tone[i] * gain / static_cast<float>(c.gains.size());
        }
    }
    WriteSound(path, c.format, c.rate, channels);

    const std::unique_ptr<listening::AudioSource> source = listening::OpenAudioFile(path);
    EXPECT_EQ(source->SampleRate(), c.rate);
    ASSERT_TRUE(source->DurationSeconds().has_value());
    EXPECT_DOUBLE_EQ(*source->DurationSeconds(), static_cast<double>(frames) / c.rate);
    const std::vector<float> samples = ReadAll(*source, 777);
    ASSERT_EQ(samples.size(), frames);
    double power = 0;
    double expectedPower = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        if (c.lossless) {
            // The tolerance is two steps of a 16-bit sample.
            ASSERT_NEAR(samples[i], mixed[i], 2.0 / 32768) << "sample " << i;
        }
        power += samples[i] * samples[i];
        expectedPower += mixed[i] * mixed[i];
    }
    // Lossy Vorbis may change single samples; its total power must still be within 10% of the
    // mixed signal's.
    EXPECT_NEAR(power / expectedPower, 1.0, 0.1);
    std::vector<float> more(10);
    EXPECT_EQ(source->Read(more), 0u) << "the end stays the end";
}
INSTANTIATE_TEST_SUITE_P(Files, SoundFormatTest,
    testing::Values(FormatCase { "MonoWav8kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, { 1 }, true },
        FormatCase { "StereoFlac44kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, { 1, 0.5f }, true },
        FormatCase { "StereoFloatWav48kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, { 1, -0.25f },
            true },
        FormatCase { "FourChannelWav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 11025, { 1, 0, 0.5f, 0.5f },
            true },
        FormatCase { "MonoVorbis22kHz", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, { 1 }, false }),
    FormatName);

struct DamageCase
{
    const char *name;
    // Makes the damaged file from a whole 8 kHz mono WAV and a FLAC of the same samples.
    std::function<std::string(const std::string &wav, const std::string &flac)> damage;
    // If opens is true, OpenAudioFile must succeed and the error must appear during Read;
    // otherwise it must throw on open.
    bool opens; // the damage shows only when the reading comes to it
    const char *reason; // the start of what() says
};

void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}
std::string DamageName(const testing::TestParamInfo<DamageCase> &info)
{
    return info.param.name;
}

class DamagedFileTest : public testing::TestWithParam<DamageCase>
{
};
// A damaged file gives an error that says what is wrong; what lies before the damage is still
// read, so that records heard there count.
TEST_P(DamagedFileTest, SaysWhatIsWrong)
{
    const DamageCase &c = GetParam();
    TempDir dir;
    // The tone lasts four seconds at 8 kHz, 32000 samples. The WAV and the FLAC carry the same
    // samples, so the damage cases can use either one.
    const std::vector<float> tone = Tone(700, 8000, 8000 * 4, 0.5f);
    WriteSound(dir.Path("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, { tone });
    WriteSound(dir.Path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, { tone });
    const std::string path = dir.Path("damaged");
    WriteBytes(path, c.damage(ReadBytes(dir.Path("whole.wav")), ReadBytes(dir.Path("whole.flac"))));
    std::string reason;
    std::size_t samples = 0;
    try {
        const std::unique_ptr<listening::AudioSource> source = listening::OpenAudioFile(path);
        EXPECT_TRUE(c.opens) << "opened";
        std::vector<float> buffer(1000);
        for (std::size_t got; (got = source->Read(buffer)) > 0;)
            samples += got;
    } catch (const listening::AudioError &e) {
        reason = e.what();
    }
    EXPECT_TRUE(reason.starts_with(c.reason)) << "what(): \"" << reason << '"';
    if (c.opens) {
        // A file that opens must give more than the first second's 8000 samples, but fewer than
        // all 32000, before the error.
        EXPECT_GT(samples, 8000u) << "the part before the damage is read";
        EXPECT_LT(samples, tone.size());
    }
}
INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest,
    testing::Values(
        DamageCase { "WavCutShort",
            [](const std::string &wav, const std::string &) { return wav.substr(0, wav.size() / 2); },
            true, "cut short: it ends after 2.00 s" },
        DamageCase { "FlacCutShort",
            [](const std::string &, const std::string &flac) {
                return flac.substr(0, flac.size() / 2);
            },
            true, "damaged" },
        DamageCase { "FlacWithGarbageInside",
            [](const std::string &, const std::string &flac) {
                std::string damaged = flac;
                // Overwrites 4000 bytes from the middle of the FLAC, leaving the header and the
                // first half whole.
                for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4000; ++i)
                    damaged[i] = static_cast<char>(i * 7919);
                return damaged;
            },
            true, "damaged" },
        DamageCase { "NoSoundAtAll",
            [](const std::string &, const std::string &) { return std::string(5000, 'x'); },
            false, "Format not recognised" },
        DamageCase { "EmptyFile", [](const std::string &, const std::string &) { return ""; },
            false, "" },
        DamageCase { "WavHeaderOnly",
            [](const std::string &wav, const std::string &) { return wav.substr(0, 30); }, false,
            "Error in WAV file" }),
    DamageName);

TEST(AudioFileTest, NamesTheSystemsReasonForAFileItCannotOpen)
{
    TempDir dir;
    auto reason = [](const std::string &path) {
        try {
            listening::OpenAudioFile(path);
        } catch (const listening::AudioError &e) {
            return std::string(e.what());
        }
        return std::string("opened");
    };
    // what() must be exactly the system's reason. Path("") names the temporary folder itself, so
    // opening it fails as a directory.
    EXPECT_EQ(reason(dir.Path("missing.wav")), "No such file or directory");
    EXPECT_EQ(reason(dir.Path("")), "Is a directory");
}

// A writer that streams cannot fill in the length when it is done: it leaves a placeholder in
// the header. Such a file is whole, not cut short.
TEST(AudioFileTest, ReadsAStreamedWavWithALengthPlaceholder)
{
    TempDir dir;
    const std::vector<float> tone = Tone(700, 8000, 8000, 0.5f);
    WriteSound(dir.Path("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, { tone });
    std::string wav = ReadBytes(dir.Path("whole.wav"));
    // The 4 bytes after "data" hold that chunk's size, and bytes 4 to 7 of the file hold the RIFF
    // size; both get the placeholder, written low byte first.
    const std::size_t data = wav.find("data");
    ASSERT_NE(data, std::string::npos);
    for (const std::uint32_t placeholder : { 0x7FFFF000u, 0xFFFFFFFFu }) {
        for (int i = 0; i < 4; ++i) {
            wav[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>(placeholder >> (8 * i));
            wav[4 + static_cast<std::size_t>(i)] = static_cast<char>(placeholder >> (8 * i));
        }
        WriteBytes(dir.Path("streamed.wav"), wav);
        const std::unique_ptr<listening::AudioSource> source
            = listening::OpenAudioFile(dir.Path("streamed.wav"));
        // With either placeholder, the reader must stop at the real end of the file and give
        // exactly the 8000 samples written.
        EXPECT_EQ(ReadAll(*source).size(), tone.size()) << std::hex << placeholder;
    }
}

// Raw samples through a pipe, written in pieces that split samples.
std::vector<float> ReadRaw(const std::string &bytes, std::size_t piece)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The rate 8000 is arbitrary here; only the samples are compared.
    const std::unique_ptr<listening::AudioSource> source = listening::OpenRawPcm(fds[0], 8000);
    std::vector<float> samples;
    std::vector<float> buffer(64);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::size_t size = std::min(piece, bytes.size() - at);
        EXPECT_EQ(::write(fds[1], bytes.data() + at, size), static_cast<ssize_t>(size));
        // What has arrived is handed out without waiting for more; a lone byte waits for its
        // partner.
        if ((at + size) / 2 > samples.size()) {
            const std::size_t got = source->Read(buffer);
            samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        }
    }
    ::close(fds[1]);
    for (std::size_t got; (got = source->Read(buffer)) > 0;)
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    ::close(fds[0]);
    return samples;
}

TEST(RawPcmTest, ReadsSigned16BitLittleEndianAsItArrives)
{
    // Little-endian: low byte first. The final odd byte is not a sample.
    const std::string bytes("\x00\x00\x01\x00\xFF\xFF\x00\x80\xFF\x7F\x00\x40\x34\x12\x07", 15);
    const std::vector<float> expected { 0.0f, 1 / 32768.0f, -1 / 32768.0f, -1.0f, 32767 / 32768.0f,
        0.5f, 0x1234 / 32768.0f };
    // Pieces of 1 and 3 bytes split samples across writes; all splits must give the same samples
    // as a single write.
    for (const std::size_t piece : { std::size_t { 1 }, std::size_t { 3 }, bytes.size() })
        EXPECT_EQ(ReadRaw(bytes, piece), expected) << "pieces of " << piece << " bytes";
}

TEST(RawPcmTest, KnowsTheLengthOfAFileButNotOfAPipe)
{
    TempDir dir;
    WriteBytes(dir.Path("raw"), std::string(16000, '\0'));
    const int file = ::open(dir.Path("raw").c_str(), O_RDONLY);
    const std::unique_ptr<listening::AudioSource> fromFile = listening::OpenRawPcm(file, 4000);
    EXPECT_EQ(fromFile->SampleRate(), 4000);
    // 16000 bytes are 8000 samples, which take 2.0 s at 4000 Hz. A pipe has no length, so there is
    // no duration.
    EXPECT_EQ(fromFile->DurationSeconds(), 2.0);
    ::close(file);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_FALSE(listening::OpenRawPcm(fds[0], 4000)->DurationSeconds().has_value());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RawPcmTest, RefusesARateThatIsNotPositiveAndReportsReadErrors)
{
    // Zero, negative, NaN and infinite rates must each be refused with AudioError.
    for (const double rate : { 0.0, -8000.0, std::nan(""), HUGE_VAL })
        EXPECT_THROW(listening::OpenRawPcm(0, rate), listening::AudioError) << rate;
    TempDir dir;
    // A directory opens as a descriptor but cannot be read, so the failure appears only at Read,
    // and what() must be the system's text for EISDIR.
    const int folder = ::open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY);
    const std::unique_ptr<listening::AudioSource> source = listening::OpenRawPcm(folder, 8000);
    std::vector<float> buffer(10);
    try {
        source->Read(buffer);
        ADD_FAILURE() << "read a folder";
    } catch (const listening::AudioError &e) {
        EXPECT_STREQ(e.what(), std::strerror(EISDIR));
    }
    ::close(folder);
}

} // namespace
