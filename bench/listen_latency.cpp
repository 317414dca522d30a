// How soon the listener reports each record: a synthesized pass is fed in blocks, faster than
// real time, and every record handed out is timed in seconds of audio fed after its last key-up.

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "listening/listener.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Each record is kept twice, and both vectors stay index-aligned with spans: without spaces in
// sent, which is what a heard record's text is compared with, and regrouped by KeyedGroups in
// texts, which is what gets synthesized.
int main(int argc, char **argv)
{
    CLI::App app { "Latency of each record of a synthesized pass, in seconds of audio fed after "
                   "the record's last key-up." };
    int records = 10;
    double wpm = 22, snrDb = 0, rate = 8000, blockSeconds = 0.1;
    unsigned seed = 1;
    app.add_option("--records", records, "Records in the pass")->capture_default_str();
    app.add_option("--wpm", wpm, "Keying speed")->capture_default_str();
    app.add_option("--snr", snrDb, "SNR in dB (2,500 Hz)")->capture_default_str();
    app.add_option("--rate", rate, "Sample rate, Hz")->capture_default_str();
    app.add_option("--block", blockSeconds, "Seconds of audio fed at a time")
        ->capture_default_str();
    app.add_option("--seed", seed, "Seed of text and noise")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    bench::TelemetryWriter writer(seed);
    std::vector<std::string> texts;
    std::vector<std::string> sent;
    for (int i = 0; i < records; ++i) {
        std::string record = writer.Record(1);
        std::erase(record, ' ');
        sent.push_back(record);
        texts.push_back(bench::KeyedGroups(record));
    }
    bench::BeaconOptions o;
    o.sampleRate = rate;
    o.wpm = wpm;
    o.snrDb = snrDb;
    o.seed = seed;
    o.leadSeconds = 30; // the last record's latency is not the end of the input's
    const std::vector<float> audio = bench::SynthesizeBeacon(texts, o);
    const std::vector<bench::KeyedSpan> spans = bench::KeyedSpans(texts, o);

    listening::Listener listener(rate);
    // Samples per feed, never fewer than one: 0.1 s at 8000 Hz gives 800.
    const auto block = static_cast<std::size_t>(std::max(1.0, blockSeconds * rate));
    std::printf("%s, %.0f WPM, SNR %+.0f dB, %.0f Hz, blocks of %.2f s\n", bench::kSnrDefinition,
        wpm, snrDb, rate, blockSeconds);
    std::printf("record  key-up at   reported at  latency  exact  correction\n");
    std::vector<bool> seen(spans.size(), false);
    double worst = 0;
    int reported = 0;
    // Matches each record the listener hands out to the synthesized record whose start is nearest
    // its own. It prints the audio fed so far minus that record's key-up time, so latency can be
    // no finer than one block.
    auto take = [&](double fedSeconds, bool atEnd) {
        for (const listening::HeardRecord &record : listener.TakeRecords()) {
            std::size_t nearest = 0;
            for (std::size_t i = 1; i < spans.size(); ++i)
                if (std::fabs(spans[i].startSeconds - record.startSeconds)
                    < std::fabs(spans[nearest].startSeconds - record.startSeconds))
                    nearest = i;
            // For example, a key-up at 45.03 s and the record taken after the block ending at
            // 46.10 s gives 1.07 s.
            const double latency = fedSeconds - spans[nearest].endSeconds;
            // Corrections are printed but kept out of the worst latency and the count, so a record
            // reported and then corrected counts once.
            if (!record.correction) {
                worst = std::max(worst, latency);
                ++reported;
            }
            std::printf("%6zu  %9.2f  %11.2f  %7.2f  %5s  %s\n", nearest + 1,
                spans[nearest].endSeconds, fedSeconds, latency,
                record.text == sent[nearest] ? "yes" : "no",
                record.correction ? "yes"
                    : atEnd       ? "(at the end of input)"
                                  : "");
            seen[nearest] = true;
        }
    };
    for (std::size_t at = 0; at < audio.size(); at += block) {
        const std::size_t n = std::min(block, audio.size() - at);
        listener.Feed({ audio.data() + at, n });
        take(static_cast<double>(at + n) / rate, false);
    }
    listener.Finish();
    // Records that only Finish releases are timed at the full length of the audio and marked in
    // the correction column.
    take(static_cast<double>(audio.size()) / rate, true);
    std::printf("%d of %zu records reported, worst latency %.2f s of audio\n", reported,
        spans.size(), worst);
    return 0;
}
