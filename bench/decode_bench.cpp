// What decoding costs where a user waits for it: the window decodes the whole paste box again
// on every keystroke. Prints figures, then compares them with the figures recorded in
// bench/decode_baseline.txt; asserts nothing.
//
//   build/bin/decode_bench                          # figures, and the comparison
//   build/bin/decode_bench --baseline=FILE          # compare with another file
//   build/bin/decode_bench --record-baseline=FILE   # write this run's figures as a baseline
//
// Machines differ, so the comparison is a ratio of ratios: each benchmark's time over its
// baseline time, divided by the same ratio of a calibration loop that runs none of our code.
// About 1.0 means "as fast as when the baseline was taken"; 1.3 means 30 % slower.

#include "bench/telemetry_text.h"
#include "decoding/frame_decoder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

// 100 records in passes of five satellites, CR LF as the paste box has them.
std::string HundredRecords()
{
    bench::TelemetryWriter writer;
    std::string text;
    for (int satellite = 1; satellite <= 5; ++satellite) {
        text += writer.Heading(satellite) + "\r\n";
        for (int i = 0; i < 20; ++i)
            text += writer.Record(satellite) + "\r\n";
    }
    return text;
}

// About 1 MB of mostly other text (a pasted log or chat) holding "records" records.
std::string MegabyteWithFewRecords(int records)
{
    bench::TelemetryWriter writer;
    const std::string chatter = "QSO with DL1ABC 599 TU 73, band conditions fair, QRM on 145.9 "
                                "after LOS; logged by hand";
    std::string text;
    for (int line = 0; text.size() < 1'000'000; ++line)
        text += (line % 1000 == 500 && records-- > 0 ? writer.Record(1) : chatter) + "\r\n";
    return text;
}

// Decodes "text" again and again, with notes when "notes" is given.
void TimeDecode(benchmark::State &state, const std::string &text, decoding::DecodeNotes *notes)
{
    decoding::FrameStore store;
    for (auto _ : state) {
        decoding::DecodeText(store, text, notes);
        benchmark::DoNotOptimize(store);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["records"] = store.FrameCount();
}

void DecodeHundredRecords(benchmark::State &state)
{
    TimeDecode(state, HundredRecords(), nullptr);
}
BENCHMARK(DecodeHundredRecords)->Unit(benchmark::kMicrosecond);

// As the window calls it: also noting the lines to mark in the paste box.
void DecodeHundredRecordsWithNotes(benchmark::State &state)
{
    decoding::DecodeNotes notes;
    TimeDecode(state, HundredRecords(), &notes);
}
BENCHMARK(DecodeHundredRecordsWithNotes)->Unit(benchmark::kMicrosecond);

void DecodeMegabyteFewRecords(benchmark::State &state)
{
    TimeDecode(state, MegabyteWithFewRecords(10), nullptr);
}
BENCHMARK(DecodeMegabyteFewRecords)->Unit(benchmark::kMicrosecond);

// The parts of one accepted line, to show where the time of a decode goes.
void NormalizeOneRecord(benchmark::State &state)
{
    const std::string line = bench::TelemetryWriter().Record(3);
    std::string normalized;
    std::size_t length = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(decoding::NormalizeLine(line, normalized, length));
}
BENCHMARK(NormalizeOneRecord);

void DecodeOneRecord(benchmark::State &state)
{
    const std::string line = bench::TelemetryWriter().Record(3);
    std::string normalized;
    std::size_t length = 0;
    decoding::NormalizeLine(line, normalized, length);
    decoding::TelemetryFrame frame;
    for (auto _ : state) {
        decoding::DecodeLine(normalized, frame);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(DecodeOneRecord);

// The yardstick of the machine: byte-by-byte work like the decoder's (a case fold and a hash over
// 64 KB of fixed text) that no change of ours can make faster or slower.
void Calibration(benchmark::State &state)
{
    std::string text(64 * 1024, ' ');
    std::uint32_t seed = 12345;
    for (char &c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(' ' + (seed >> 16) % 95);
    }
    for (auto _ : state) {
        std::uint64_t hash = 14695981039346656037u;
        for (const char c : text) {
            const char folded = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            hash = (hash ^ static_cast<unsigned char>(folded)) * 1099511628211u;
        }
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(Calibration)->Unit(benchmark::kMicrosecond);

constexpr const char *kCalibration = "Calibration";
#ifdef __clang__
constexpr const char *kCompiler = ""; // its version names it
#else
constexpr const char *kCompiler = "GCC ";
#endif

// Passes every run on to the console and keeps its CPU time per iteration: on a shared machine
// CPU time varies less than wall time.
class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                nanoseconds[run.benchmark_name()]
                    = run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
        }
    }

    std::map<std::string, double> nanoseconds;
};

// "name nanoseconds" per line; "#" starts a comment.
std::map<std::string, double> ReadBaseline(const std::string &path)
{
    std::map<std::string, double> figures;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        double nanoseconds = 0;
        if (fields >> name >> nanoseconds)
            figures[name] = nanoseconds;
    }
    return figures;
}

std::string MachineName()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

// The load average of the last minute: a busy machine gives slower figures.
std::string LoadAverage()
{
    std::ifstream loadavg("/proc/loadavg");
    std::string minute;
    loadavg >> minute;
    return minute.empty() ? "unknown" : minute;
}

bool WriteBaseline(const std::string &path, const std::map<std::string, double> &figures)
{
    std::ofstream file(path);
    file << "# CPU nanoseconds per iteration of build/bin/decode_bench (Release build).\n"
         << "# Machine: " << MachineName() << ", " << std::thread::hardware_concurrency()
         << " logical processors; load average " << LoadAverage() << " while it ran.\n"
         << "# Compiler: " << kCompiler << __VERSION__ << ".\n"
         << "# Written by: build/bin/decode_bench --record-baseline=bench/decode_baseline.txt\n";
    for (const auto &[name, nanoseconds] : figures)
        file << name << ' ' << static_cast<std::int64_t>(nanoseconds + 0.5) << '\n';
    return static_cast<bool>(file);
}

void Compare(const std::string &path, const std::map<std::string, double> &now)
{
    const std::map<std::string, double> baseline = ReadBaseline(path);
    if (baseline.empty()) {
        std::printf("\nNo baseline figures in %s\n", path.c_str());
        return;
    }
    const auto calibrationNow = now.find(kCalibration);
    const auto calibrationThen = baseline.find(kCalibration);
    const double machine = calibrationNow != now.end() && calibrationThen != baseline.end()
        ? calibrationNow->second / calibrationThen->second
        : 1.0;
    std::printf("\nAgainst %s (this machine runs the calibration at %.2f times its time):\n",
        path.c_str(), machine);
    std::printf("%-32s %14s %14s %8s\n", "benchmark", "now ns", "baseline ns", "ratio");
    for (const auto &[name, nanoseconds] : now) {
        if (name == kCalibration)
            continue;
        const auto then = baseline.find(name);
        if (then == baseline.end()) {
            std::printf("%-32s %14.0f %14s %8s\n", name.c_str(), nanoseconds, "-", "-");
            continue;
        }
        const double ratio = nanoseconds / then->second / machine;
        std::printf("%-32s %14.0f %14.0f %8.2f%s\n", name.c_str(), nanoseconds, then->second, ratio,
            ratio > 1.25      ? "  slower"
                : ratio < 0.8 ? "  faster"
                              : "");
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::string baseline = VANTREL_SOURCE_DIR "/bench/decode_baseline.txt";
    std::string record;
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--baseline=", 0) == 0)
            baseline = argument.substr(11);
        else if (argument.rfind("--record-baseline=", 0) == 0)
            record = argument.substr(18);
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!record.empty()) {
        if (!WriteBaseline(record, reporter.nanoseconds)) {
            std::fprintf(stderr, "cannot write %s\n", record.c_str());
            return 1;
        }
        std::printf("\nFigures written to %s\n", record.c_str());
        return 0;
    }
    Compare(baseline, reporter.nanoseconds);
    return 0;
}
