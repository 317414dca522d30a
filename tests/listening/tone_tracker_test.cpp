#include "listening/tone_tracker.h"

#include "bench/beacon_synth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Per track, the mean frequency of its steps where a keyed tone was followed, from "from" on.
std::vector<double> FollowedTones(listening::ToneTracker &tracker, double from)
{
    std::vector<double> tones;
    for (int k = 0; k < tracker.Tracks(); ++k) {
        double sum = 0;
        int count = 0;
        for (const listening::TrackStep &s : tracker.Steps(k))
            if (s.locked && s.seconds >= from) {
                sum += s.hz;
                ++count;
            }
        if (count > 20)
            tones.push_back(sum / count);
    }
    return tones;
}

bool Near(const std::vector<double> &tones, double hz, double within)
{
    for (const double t : tones)
        if (std::abs(t - hz) < within)
            return true;
    return false;
}

// Three keyed tones and a carrier in the band, the weakest keyed one 10 dB under another one
// 150 Hz away: each keyed tone gets its own track, the carrier none.
TEST(ToneTracker, FollowsEveryKeyedToneAndNoCarrier)
{
    const double rate = 8000;
    bench::BeaconOptions o;
    o.sampleRate = rate;
    o.toneHz = 900;
    o.snrDb = 0;
    o.interfererHz = 2000;
    o.interfererDb = 10;
    const std::vector<std::string> text = bench::RandomCwText(3, 2);
    std::vector<float> audio = bench::SynthesizeBeacon(text, o);
    for (const auto &[hz, db, seed] : { std::tuple { 1050.0, 10.0, 5u }, std::tuple { 2500.0, 0.0, 6u } }) {
        bench::BeaconOptions s;
        s.sampleRate = rate;
        s.toneHz = hz;
        s.wpm = 18;
        s.leadSeconds = 0.5;
        std::vector<float> station = bench::SynthesizeBeacon(bench::RandomCwText(seed, 2), s);
        station.resize(audio.size());
        bench::AddStation(audio, o, station, s, db);
    }
    listening::ToneTracker tracker(rate, 200, 3000, 4);
    tracker.Push(audio);
    tracker.Advance(true);
    const std::vector<double> tones = FollowedTones(tracker, 10);
    EXPECT_TRUE(Near(tones, 900, 15));
    EXPECT_TRUE(Near(tones, 1050, 15));
    EXPECT_TRUE(Near(tones, 2500, 15));
    EXPECT_FALSE(Near(tones, 2000, 60));
    EXPECT_EQ(tones.size(), 3u);
}

} // namespace
