// What decoding costs where a user waits for it: the window decodes the whole paste box again
// on every keystroke. Prints figures; asserts nothing.
//
//   build/bin/decode_bench

#include "bench/telemetry_text.h"
#include "decoding/frame_decoder.h"

#include <benchmark/benchmark.h>

#include <string>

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

} // namespace

BENCHMARK_MAIN();
