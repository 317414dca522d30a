// A real ground station's recording as the background: another satellite's CW beacon near
// 1,357 Hz, receiver noise rising by about 29 dB over the pass, Vorbis coding. Nothing of XW-2 is
// in it; records keyed into it must be read, and nothing else.
#include "listening/listener.h"

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "listening/audio_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct Recording
{
    std::vector<float> samples;
    double rate = 0;
};

// The recording, or nothing when it is not beside the project.
const Recording &SatnogsRecording()
{
    static const Recording recording = [] {
        Recording r;
        std::filesystem::path dir = VANTREL_SHARED_AUDIO;
        if (const char *env = std::getenv("VANTREL_SHARED_AUDIO"))
            dir = env;
        const std::filesystem::path path = dir / "satnogs-9284942.ogg";
        if (dir.empty() || !std::filesystem::exists(path))
            return r;
        const auto source = listening::OpenAudioFile(path.string());
        r.rate = source->SampleRate();
        std::vector<float> block(1 << 15);
        while (const std::size_t n = source->Read(block))
            r.samples.insert(r.samples.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n));
        return r;
    }();
    return recording;
}

std::vector<listening::HeardRecord> Listen(const std::vector<float> &audio, double rate)
{
    listening::Listener listener(rate);
    std::vector<listening::HeardRecord> heard;
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < audio.size(); at += kBlock) {
        listener.Feed(std::span(audio).subspan(at, std::min(kBlock, audio.size() - at)));
        for (auto &r : listener.TakeRecords())
            heard.push_back(std::move(r));
    }
    listener.Finish();
    for (auto &r : listener.TakeRecords())
        heard.push_back(std::move(r));
    return heard;
}

TEST(RealRecording, HoldsNoRecordOfItsOwn)
{
    const Recording &r = SatnogsRecording();
    if (r.samples.empty())
        GTEST_SKIP() << "satnogs-9284942.ogg is not in ../shared/audio";
    EXPECT_TRUE(Listen(r.samples, r.rate).empty());
}

struct Keyed
{
    const char *name;
    double toneHz, snrDb;
    int atLeast; // records of the 3 keyed that must be read exactly
};

class KeyedIntoRealRecording : public testing::TestWithParam<Keyed> {};

TEST_P(KeyedIntoRealRecording, RecordsAreRead)
{
    const Recording &r = SatnogsRecording();
    if (r.samples.empty())
        GTEST_SKIP() << "satnogs-9284942.ogg is not in ../shared/audio";
    const Keyed &c = GetParam();
    bench::TelemetryWriter writer(41);
    std::vector<std::string> sent, keyed;
    for (int i = 0; i < 3; ++i) {
        std::string record = writer.Record(2);
        std::erase(record, ' ');
        sent.push_back(record);
        keyed.push_back(bench::KeyedGroups(record));
    }
    bench::BeaconOptions o;
    o.sampleRate = r.rate;
    o.toneHz = c.toneHz;
    o.snrDb = c.snrDb;
    o.leadSeconds = 4;
    const std::vector<float> audio = bench::KeyIntoBackground(r.samples, keyed, o);
    const std::vector<listening::HeardRecord> heard = Listen(audio, r.rate);
    int exact = 0;
    for (const listening::HeardRecord &h : heard) {
        const bool known = std::find(sent.begin(), sent.end(), h.text) != sent.end();
        exact += known;
        EXPECT_NEAR(h.toneHz, c.toneHz, 5);
        // Anything written must be close to a record that was sent.
        int fewest = 92;
        for (const std::string &s : sent) {
            int wrong = 0;
            for (std::size_t i = 0; i < s.size() && i < h.text.size(); ++i)
                wrong += s[i] != h.text[i];
            fewest = std::min(fewest, wrong);
        }
        EXPECT_LE(fewest, 3) << h.text;
    }
    EXPECT_GE(exact, c.atLeast);
}

// Three records of about a minute each fill the recording. 950 Hz lies 400 Hz under the foreign
// beacon, 2,200 Hz far from it; the recording's noise rises by 20 dB during the first record
// alone, and each record is keyed at the stated SNR against its median over the record.
INSTANTIATE_TEST_SUITE_P(Tones, KeyedIntoRealRecording,
    testing::Values(Keyed { "At950HzMinus3dB", 950, -3, 3 }, Keyed { "At950HzMinus6dB", 950, -6, 2 },
        Keyed { "At2200HzMinus3dB", 2200, -3, 3 }),
    [](const testing::TestParamInfo<Keyed> &keyed) { return keyed.param.name; });

} // namespace
