// What any decoder could read at best: records keyed on a known grid, heard by a receiver that
// knows the tone's phase and level at every moment (also through the fades), and read by the
// listener's own record search. The share of records read exactly here bounds what the listener
// can reach from audio, where all of that has to be estimated first.
//
//   listen_bound [--records N] [--snr DB ...] [--fade DB ...] [--flutter PER_S ...] [--noncoherent] [--even-prior] [--threads N]
#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "listening/record_layout.h"
#include "listening/record_reader.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>

namespace {

using listening::kRecordLength;

constexpr double kWpm = 22;

std::string WithoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

// Per dot slot of "text" on the keying grid: 1 where it keys down.
std::vector<char> Keying(const std::string &text)
{
    std::vector<char> keyed(static_cast<std::size_t>(listening::LongestRecordDots() + 8), 0);
    int t = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        t += listening::RecordLayout()[i].gapBefore;
        const listening::MorseChar m = listening::MorseOf(text[i]);
        for (const listening::MorseRun &run : m.runs)
            for (int k = 0; k < run.length; ++k)
                keyed[static_cast<std::size_t>(t + run.start + k)] = 1;
        t += m.length;
    }
    return keyed;
}

// Per position, the log-probability of each alphabet character over an even guess, counted
// over many generated records: the best a reader could know of the values beforehand.
std::vector<std::vector<float>> TruePrior()
{
    const auto &layout = listening::RecordLayout();
    std::vector<std::map<char, int>> counts(kRecordLength);
    bench::TelemetryWriter writer(77);
    constexpr int kSamples = 20000;
    for (int n = 0; n < kSamples; ++n) {
        const std::string r = WithoutSpaces(writer.Record(1 + n % 6));
        for (int i = 0; i < kRecordLength; ++i)
            ++counts[static_cast<std::size_t>(i)][r[static_cast<std::size_t>(i)]];
    }
    std::vector<std::vector<float>> prior(kRecordLength);
    for (int i = listening::kHeaderLength; i < kRecordLength; ++i) {
        const std::string &alphabet = layout[static_cast<std::size_t>(i)].alphabet;
        const double m = static_cast<double>(alphabet.size());
        for (const char c : alphabet) {
            const double p = (counts[static_cast<std::size_t>(i)][c] + 0.01) / (kSamples + 0.01 * m);
            prior[static_cast<std::size_t>(i)].push_back(static_cast<float>(std::log(p * m)));
        }
    }
    return prior;
}

struct Cell
{
    double snr, fade, flutter = 0; // flutter: Rayleigh deep fades per second (0: none)
    int exact = 0, nearly = 0, charErrors = 0, records = 0; // nearly: at most 2 wrong
};

} // namespace

int main(int argc, char **argv)
{
    CLI::App app { "Exact-record rate of an ideal receiver that knows grid, phase and level." };
    int records = 200, threads = 2;
    std::vector<double> snrs { -3, -6, -9, -12 }, fades { 0, 15 }, flutters;
    bool noncoherent = false, evenPrior = false;
    app.add_option("--records", records, "records per cell")->capture_default_str();
    app.add_option("--snr", snrs, "SNRs, dB")->capture_default_str();
    app.add_option("--fade", fades, "fade depths, dB (0: white noise only)")->capture_default_str();
    app.add_option("--flutter", flutters, "also rows of Rayleigh flutter, deep fades per second");
    app.add_flag("--noncoherent", noncoherent, "the receiver knows the level but not the phase");
    app.add_flag("--even-prior", evenPrior, "no knowledge of the values, only of each alphabet");
    app.add_option("--threads", threads, "threads")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    const std::vector<std::vector<float>> prior = evenPrior ? std::vector<std::vector<float>> {} : TruePrior();
    std::vector<Cell> cells;
    for (const double fade : fades)
        for (const double snr : snrs)
            cells.push_back({ snr, fade });
    for (const double flutter : flutters)
        for (const double snr : snrs)
            cells.push_back({ snr, 0, flutter });

    // Dot energy over noise density: key-down power over the noise in 2,500 Hz times 2,500 Hz
    // times the dot length.
    const double dotSeconds = 1.2 / kWpm;
    std::atomic<std::size_t> next = 0;
    std::mutex mutex;
    auto worker = [&] {
        for (std::size_t c; (c = next++) < cells.size();) {
            Cell &cell = cells[c];
            std::mt19937 random(static_cast<unsigned>(17 + c * 7919));
            std::normal_distribution<double> gauss(0, 1);
            bench::TelemetryWriter writer(static_cast<unsigned>(5 + c));
            const double edOverN0 = std::pow(10.0, cell.snr / 10) * 2500 * dotSeconds;
            for (int n = 0; n < records; ++n) {
                const std::string sent = WithoutSpaces(writer.Record(1 + n % 6));
                const std::vector<char> keyed = Keying(sent);
                // The synthesizer's fading, one gain per dot slot.
                std::vector<float> fade = cell.fade > 0
                    ? bench::FadeGains(keyed.size(), 1 / dotSeconds, cell.fade, random)
                    : std::vector<float>(keyed.size(), 1.0f);
                // The synthesizer's Rayleigh flutter: the receiver knows its level (and phase).
                if (cell.flutter > 0) {
                    const auto gains = bench::FlutterGains(keyed.size(), 1 / dotSeconds, cell.flutter, random);
                    for (std::size_t k = 0; k < keyed.size(); ++k)
                        fade[k] = std::abs(gains[k]);
                }
                std::vector<float> llr(keyed.size());
                for (std::size_t k = 0; k < keyed.size(); ++k) {
                    const double e = edOverN0 * fade[k] * fade[k];
                    if (noncoherent) {
                        // Complex matched-filter output, unit noise power; the phase unknown.
                        const double re = (keyed[k] ? std::sqrt(e) : 0) + gauss(random) / std::numbers::sqrt2;
                        const double im = gauss(random) / std::numbers::sqrt2;
                        const double x = 2 * std::sqrt(e) * std::hypot(re, im);
                        // ln I0(x), without overflow for large x.
                        const double lnI0 = x < 700 ? std::log(std::cyl_bessel_i(0.0, x))
                                                    : x - 0.5 * std::log(2 * std::numbers::pi * x);
                        llr[k] = static_cast<float>(lnI0 - e);
                    } else {
                        // The two hypotheses lie sqrt(2E/N0) apart in unit noise.
                        const double d = std::sqrt(2 * e);
                        const double y = (keyed[k] ? d : 0) + gauss(random);
                        llr[k] = static_cast<float>(d * y - d * d / 2);
                    }
                }
                const listening::RecordReading r
                    = ReadRecord(llr, listening::RecordLayout(), false, prior.empty() ? nullptr : &prior);
                int errors = 0;
                for (int i = 0; i < kRecordLength; ++i)
                    errors += i >= static_cast<int>(r.text.size()) || r.text[static_cast<std::size_t>(i)] != sent[static_cast<std::size_t>(i)];
                cell.exact += errors == 0;
                cell.nearly += errors <= 2;
                cell.charErrors += errors;
                ++cell.records;
            }
            std::lock_guard lock(mutex);
            std::fprintf(stderr, "fade %g dB, flutter %g/s, %+g dB done\n", cell.fade, cell.flutter, cell.snr);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::max(1, threads); ++t)
        pool.emplace_back(worker);
    for (std::thread &t : pool)
        t.join();

    std::printf("Ideal receiver (%s, level and grid known, %s), %d records per cell, %g WPM\n",
        noncoherent ? "phase unknown" : "phase known", evenPrior ? "even prior" : "true value prior",
        records, kWpm);
    std::printf("%-10s", "fade \\ SNR");
    for (const double snr : snrs)
        std::printf("  %+6.0f dB       ", snr);
    std::printf("\n");
    for (const double fade : fades) {
        std::printf("%-10s", fade > 0 ? (std::to_string(static_cast<int>(fade)) + " dB").c_str() : "none");
        for (const Cell &cell : cells)
            if (cell.fade == fade && cell.flutter == 0)
                std::printf("  %5.1f%% (%5.2f%%)", 100.0 * cell.exact / cell.records,
                    100.0 * cell.charErrors / (cell.records * kRecordLength));
        std::printf("\n");
    }
    for (const double flutter : flutters) {
        char name[32];
        std::snprintf(name, sizeof name, "flut %g/s", flutter);
        std::printf("%-10s", name);
        for (const Cell &cell : cells)
            if (cell.flutter == flutter)
                std::printf("  %5.1f%% (%5.2f%%, %5.1f%% within 2)", 100.0 * cell.exact / cell.records,
                    100.0 * cell.charErrors / (cell.records * kRecordLength), 100.0 * cell.nearly / cell.records);
        std::printf("\n");
    }
    return 0;
}
