// Other signals in the band beside the beacon: each keyed tone is followed and read on its own.
#include "listening/listener.h"

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Builds "count" telemetry records for one satellite from a writer seeded with "seed", so a fixed
// seed gives the same records on every run. Spaces are erased, so each string is the plain text
// the listener is expected to report.
std::vector<std::string> Records(int count, int satellite, unsigned seed)
{
    bench::TelemetryWriter writer(seed);
    std::vector<std::string> records;
    for (int i = 0; i < count; ++i) {
        std::string r = writer.Record(satellite);
        // The heard text is compared with these strings as they stand, so the writer's spaces must
        // go.
        std::erase(r, ' ');
        records.push_back(r);
    }
    return records;
}

// Turns each plain record into the form the synthesizer keys, through bench::KeyedGroups. The
// caller keeps the plain form for comparison.
std::vector<std::string> Keyed(const std::vector<std::string> &records)
{
    std::vector<std::string> keyed;
    for (const std::string &r : records)
        keyed.push_back(bench::KeyedGroups(r));
    return keyed;
}

// Feeds the audio in blocks of 4096 samples and drains the records after each block. It then calls
// Finish and drains once more, so records completed only at the end of the input are kept too.
// Corrections are not merged: every record taken is appended in the order it was taken.
std::vector<listening::HeardRecord> Listen(const std::vector<float> &audio, double rate)
{
    listening::Listener listener(rate);
    std::vector<listening::HeardRecord> heard;
    for (std::size_t at = 0; at < audio.size(); at += 4096) {
        // The last block is whatever remains. For 10000 samples the blocks are 4096, 4096 and
        // 1808.
        listener.Feed(std::span(audio).subspan(at, std::min<std::size_t>(4096, audio.size() - at)));
        for (auto &r : listener.TakeRecords())
            heard.push_back(std::move(r));
    }
    listener.Finish();
    for (auto &r : listener.TakeRecords())
        heard.push_back(std::move(r));
    return heard;
}

// Another station keying random text through the whole recording, "db" relative to the beacon.
void AddForeignCw(std::vector<float> &audio, const bench::BeaconOptions &o, double hz, double db)
{
    // The foreign station gets options of its own and shares only the sample rate with the beacon.
    // Its fixed seed and speed make the interference the same on every run.
    bench::BeaconOptions s;
    s.sampleRate = o.sampleRate;
    s.toneHz = hz;
    s.wpm = 20;
    s.pauseSeconds = 1;
    s.leadSeconds = 0.2;
    s.seed = 77;
    std::vector<std::string> text = bench::RandomCwText(s.seed, 1);
    // Appends random text until the keyed spans outlast the recording, so the station keys through
    // all of it. Each piece comes from a new seed: the old seed plus the count of pieces so far.
    while (bench::KeyedSpans(text, s).back().endSeconds < static_cast<double>(audio.size()) / o.sampleRate)
        text.push_back(bench::RandomCwText(s.seed + static_cast<unsigned>(text.size()), 1)[0]);
    std::vector<float> station = bench::SynthesizeBeacon(text, s);
    // Cuts the station to the beacon's length, or pads it with zeros, so AddStation can add the
    // two sample by sample.
    station.resize(audio.size());
    bench::AddStation(audio, o, station, s, db);
}

// One neighbour per case. Its name becomes the suffix of the test name.
struct Neighbour
{
    const char *name;
    double foreignOffsetHz, foreignDb; // a foreign CW station (offset 0: none)
    double carrierOffsetHz, carrierDb; // a steady carrier (offset 0: none)
};

class BesideTheBeacon : public testing::TestWithParam<Neighbour> {};

// The beacon at -3 dB with a louder signal close by: the louder one no longer takes the tone.
TEST_P(BesideTheBeacon, TheBeaconIsRead)
{
    const Neighbour &c = GetParam();
    const std::vector<std::string> sent = Records(2, 3, 19);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.toneHz = 900;
    o.snrDb = -3;
    // A zero offset means no carrier. Otherwise the synthesizer adds the carrier as its
    // interferer, at carrierDb.
    if (c.carrierOffsetHz != 0) {
        o.interfererHz = o.toneHz + c.carrierOffsetHz;
        o.interfererDb = c.carrierDb;
    }
    std::vector<float> audio = bench::SynthesizeBeacon(Keyed(sent), o);
    if (c.foreignOffsetHz != 0)
        AddForeignCw(audio, o, o.toneHz + c.foreignOffsetHz, c.foreignDb);
    const std::vector<listening::HeardRecord> heard = Listen(audio, o.sampleRate);
    std::vector<std::string> texts;
    for (const listening::HeardRecord &r : heard) {
        texts.push_back(r.text);
        // Every record must carry the beacon's tone to within 5 Hz, not the tone of the stronger
        // neighbour.
        EXPECT_NEAR(r.toneHz, o.toneHz, 5);
    }
    // Both the number and the order of the records must match what was sent.
    EXPECT_EQ(texts, sent);
}

INSTANTIATE_TEST_SUITE_P(Signals, BesideTheBeacon,
    testing::Values(Neighbour { "ForeignCw10dBStronger150HzAbove", 150, 10, 0, 0 },
        Neighbour { "ForeignCw10dBStronger250HzBelow", -250, 10, 0, 0 },
        Neighbour { "Carrier6dBStronger100HzAbove", 0, 0, 100, 6 },
        Neighbour { "Carrier6dBStronger100HzBelow", 0, 0, -100, 6 }),
    [](const testing::TestParamInfo<Neighbour> &n) { return n.param.name; });

// Two satellites of the group in one recording, 300 Hz apart, keyed on their own schedules: the
// records of both come out, in time order, each with its own tone.
TEST(Band, TwoBeaconsAreBothRead)
{
    // Records from satellites 1 and 4, with separate seeds, so the two pairs of records differ.
    const std::vector<std::string> first = Records(2, 1, 5), second = Records(2, 4, 6);
    bench::BeaconOptions o;
    o.sampleRate = 8000;
    o.toneHz = 800;
    o.snrDb = -3;
    std::vector<float> audio = bench::SynthesizeBeacon(Keyed(first), o);
    // The second beacon copies the first beacon's options, then gets its own tone, an infinite SNR
    // (so it adds no noise of its own), a 20 s lead that shifts its schedule, and 20 wpm.
    bench::BeaconOptions s = o;
    s.toneHz = 1100;
    s.snrDb = INFINITY;
    s.leadSeconds = 20;
    s.wpm = 20;
    // The second beacon is added at 0 dB relative to the first.
    bench::AddStation(audio, o, bench::SynthesizeBeacon(Keyed(second), s), s, 0);
    const std::vector<listening::HeardRecord> heard = Listen(audio, o.sampleRate);
    ASSERT_EQ(heard.size(), 4u);
    // Each beacon's expected start times come from its own keyed spans, computed under its own
    // options.
    const std::vector<bench::KeyedSpan> a = bench::KeyedSpans(Keyed(first), o), b = bench::KeyedSpans(Keyed(second), s);
    struct Expected
    {
        double start;
        std::string text;
        double hz;
    };
    std::vector<Expected> expected { { a[0].startSeconds, first[0], 800 }, { a[1].startSeconds, first[1], 800 },
        { b[0].startSeconds, second[0], 1100 }, { b[1].startSeconds, second[1], 1100 } };
    // The listener reports in time order, so the expected records are sorted by start time. With
    // the 20 s lead, the records of the two beacons can interleave.
    std::sort(expected.begin(), expected.end(), [](const Expected &x, const Expected &y) { return x.start < y.start; });
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].text, expected[i].text) << "record " << i;
        EXPECT_NEAR(heard[i].startSeconds, expected[i].start, 0.05) << "record " << i;
        EXPECT_NEAR(heard[i].toneHz, expected[i].hz, 5) << "record " << i;
    }
}

} // namespace
