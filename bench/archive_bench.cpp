// The archive at a listener's lifetime scale: frames added from the listener's JSON Lines, one
// channel of one satellite read over the whole archive, and the file's size per frame.
//
//   archive_bench [--frames N] [--db FILE] [--batch N]
//
// Prints one figure a line. The JSON is made before the clock starts for each batch; what is
// timed is reading it (decoding::ReadHeardJson) and storing it (Archive::Add), on one thread.

#include "archive/archive.h"
#include "bench/telemetry_text.h"
#include "decoding/channel_table.h"
#include "decoding/heard_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// This thread's processor time: on a shared machine the wall clock also counts other programs.
double CpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Passes of a few dozen records from the six satellites, some hours apart, as one station
// hears them; a record every 20 seconds, a few characters heard with doubt.
class HeardPasses
{
public:
    std::string Batch(std::size_t frames)
    {
        std::string json;
        decoding::HeardLine heard;
        for (std::size_t i = 0; i < frames; ++i) {
            if (m_leftInPass == 0) {
                m_satellite = m_writer.Uniform(1, 6);
                m_leftInPass = m_writer.Uniform(10, 40);
                m_time += 97LL * 60 * 1000 / 6;
                m_record = 0;
                heard.source = "satnogs_" + std::to_string(++m_pass) + ".ogg";
            }
            --m_leftInPass;
            m_time += 20000;
            std::string text = m_writer.Record(m_satellite);
            std::erase(text, ' ');
            heard.text = std::move(text);
            heard.startUtc = m_time;
            heard.startSeconds = 20.0 * static_cast<double>(++m_record);
            heard.endSeconds = *heard.startSeconds + 19.5;
            heard.toneHz = 800 + m_writer.Uniform(0, 400);
            heard.wpm = 20;
            heard.snrDb = m_writer.Uniform(3, 20);
            heard.record = m_record;
            heard.certainty.assign(heard.text.size(), 1.0f);
            for (int k = m_writer.Uniform(0, 4); k > 0; --k)
                heard.certainty[static_cast<std::size_t>(m_writer.Uniform(0, 91))]
                    = static_cast<float>(m_writer.Uniform(300, 999)) / 1000.0f;
            json += decoding::HeardJson(heard);
            json += '\n';
        }
        return json;
    }

private:
    bench::TelemetryWriter m_writer { 21 };
    int m_satellite = 1;
    int m_leftInPass = 0;
    std::uint64_t m_record = 0;
    std::uint64_t m_pass = 0;
    decoding::UtcMillis m_time = 1444356000000; // 2015-10-09
};

} // namespace

int main(int argc, char **argv)
{
    CLI::App app { "Times the frame archive at scale" };
    std::size_t total = 1000000;
    std::size_t batch = 10000;
    std::string path = (std::filesystem::temp_directory_path() / "vantrel-archive-bench.sqlite");
    app.add_option("--frames", total, "Frames to add")->capture_default_str();
    app.add_option("--batch", batch, "Frames per Add call (one transaction each)")
        ->capture_default_str();
    app.add_option("--db", path, "Archive file; removed first")->capture_default_str();
    CLI11_PARSE(app, argc, argv);

    for (const char *suffix : { "", "-wal", "-shm" })
        std::filesystem::remove(path + suffix);
    HeardPasses passes;
    Clock::duration adding {};
    double cpuReading = 0;
    double cpuAdding = 0;
    std::size_t added = 0;
    std::size_t jsonBytes = 0;
    {
        archive::Archive archive(path);
        for (std::size_t done = 0; done < total; done += batch) {
            const std::string json = passes.Batch(std::min(batch, total - done));
            jsonBytes += json.size();
            const auto start = Clock::now();
            const double cpuStart = CpuSeconds();
            const auto frames = archive::FramesFromText(json, "bench.jsonl");
            const double cpuRead = CpuSeconds();
            added += archive.Add(frames).added;
            adding += Clock::now() - start;
            cpuReading += cpuRead - cpuStart;
            cpuAdding += CpuSeconds() - cpuStart;
        }
    }
    const double addSeconds = Seconds(adding);
    std::printf("frames added:            %zu (of %zu; %.0f MB of JSON)\n", added, total,
        static_cast<double>(jsonBytes) / 1e6);
    std::printf("add from JSON, wall:     %.2f s, %.0f frames/s\n", addSeconds,
        static_cast<double>(added) / addSeconds);
    std::printf("add from JSON, CPU:      %.2f s, %.0f frames/s (reading the JSON %.2f s, storing"
                " %.2f s)\n",
        cpuAdding, static_cast<double>(added) / cpuAdding, cpuReading, cpuAdding - cpuReading);

    // The size once the write-ahead log is folded in, as a closed archive is.
    const auto size = std::filesystem::file_size(path);
    std::printf("file:                    %.1f MB, %.1f bytes per frame\n",
        static_cast<double>(size) / 1e6, static_cast<double>(size) / static_cast<double>(added));

    archive::Archive archive(path, archive::Archive::Mode::Existing);
    for (const int channel : { decoding::kPrimaryVoltChannel, 7 }) {
        double best = 1e9, bestCpu = 1e9;
        std::size_t points = 0;
        for (int run = 0; run < 5; ++run) {
            const auto start = Clock::now();
            const double cpuStart = CpuSeconds();
            const archive::ChannelSeries series = archive.ReadChannel(1, channel);
            bestCpu = std::min(bestCpu, CpuSeconds() - cpuStart);
            best = std::min(best, Seconds(Clock::now() - start));
            points = series.value.size();
        }
        std::printf("one channel, XW-2A, all: %.1f ms wall, %.1f ms CPU for %zu points (channel %d,"
                    " best of 5)\n",
            best * 1e3, bestCpu * 1e3, points, channel);
    }
    {
        archive::FrameQuery query;
        query.satellite = 3;
        const auto start = Clock::now();
        const std::size_t frames = archive.ReadFrames(query).size();
        std::printf("all frames of XW-2C:     %.1f ms for %zu frames\n",
            Seconds(Clock::now() - start) * 1e3, frames);
    }
    {
        const auto start = Clock::now();
        const double cpuStart = CpuSeconds();
        const auto stats = archive.Stats();
        std::printf("stats:                   %.1f ms wall, %.1f ms CPU\n",
            Seconds(Clock::now() - start) * 1e3, (CpuSeconds() - cpuStart) * 1e3);
    }
    return 0;
}
