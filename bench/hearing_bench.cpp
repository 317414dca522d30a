// Times what a listener waits for after choosing a recording in "Open Recording…": from the
// choice until the panel shows frame 1, and until the whole file is heard, with the window's own
// worker threads (one, then two), progress window and paste. Then the two halves of the worker's job alone, on one core: the listening library's
// decoder and the waterfall's spectrogram. Prints figures; asserts nothing.
//
// --shot=FILE saves a picture of the "Recording" window afterwards.
//
//   QT_QPA_PLATFORM=offscreen build/bin/hearing_bench [--minutes=10] [--rate=48000] [--snr=0]
//       [--fade=0] [--shot=docs/waterfall.png]

#include "bench/beacon_synth.h"
#include "bench/telemetry_text.h"
#include "bench/wav_writer.h"
#include "listening/listener.h"
#include "shell/file_hearing.h"
#include "listening/spectrogram.h"
#include "shell/hearing.h"
#include "shell/main_window.h"
#include "shell/recording_window.h"
#include "shell/status_line.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Option(int argc, char **argv, const char *name, double fallback)
{
    const std::size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return std::atof(argv[i] + length + 1);
    }
    return fallback;
}

template <typename Stage> double TimeBlocks(const std::vector<float> &samples, Stage &&stage)
{
    const auto start = Clock::now();
    for (std::size_t at = 0; at < samples.size(); at += 1 << 15)
        stage(std::span(samples).subspan(at, std::min<std::size_t>(1 << 15, samples.size() - at)));
    return Seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double minutes = Option(argc, argv, "--minutes", 10);
    bench::BeaconOptions options;
    options.sampleRate = Option(argc, argv, "--rate", 48000);
    options.snrDb = Option(argc, argv, "--snr", 0);
    options.driftHz = 150;
    options.fadeDb = Option(argc, argv, "--fade", 0);
    QString shot;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--shot=", 7) == 0)
            shot = QString::fromLocal8Bit(argv[i] + 7);
    }

    // Records until the pass is at least "minutes" long.
    bench::TelemetryWriter writer;
    std::vector<std::string> records;
    while (records.empty()
        || bench::KeyedSpans(records, options).back().endSeconds + options.leadSeconds
            < minutes * 60)
        records.push_back(writer.Record(1));
    const std::vector<float> samples = bench::SynthesizeBeacon(records, options);
    const double seconds = static_cast<double>(samples.size()) / options.sampleRate;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("pass.wav")).toStdString();
    bench::WriteWav(path, samples, static_cast<std::uint32_t>(options.sampleRate));
    std::printf("recording: %.1f min at %.0f Hz, %zu records, %s: %.0f dB, drift %.0f Hz, "
                "fading %.0f dB\n",
        seconds / 60, options.sampleRate, records.size(), bench::kSnrDefinition, options.snrDb,
        options.driftHz, options.fadeDb);

    // The window as a user meets it: first frame and the whole file, on one thread and on two
    // (the stretches heard side by side).
    double whole[3] = {};
    for (const int workers : { 1, 2 }) {
        shell::Form1 window(shell::StartSettings {});
        window.show();
        window.Hearing()->SetWorkers(workers);
        const auto chosen = Clock::now();
        const std::clock_t cpuBefore = std::clock();
        window.Hearing()->OpenRecording(QString::fromStdString(path));
        while (window.Store().FrameCount() == 0 && window.Hearing()->IsHearingFile())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        window.repaint();
        const double shown = Seconds(Clock::now() - chosen);
        const double shownCpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        while (window.Hearing()->IsHearingFile())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        whole[workers] = Seconds(Clock::now() - chosen);
        // On a machine busy with other work the wall time says little; the processor time
        // tells what the stretches' overlap costs.
        const double cpu = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        std::printf("%d thread%s: choose -> frame 1 shown %.2f s (processor time %.2f s); whole "
                    "file %.2f s (%.0fx real time, processor time %.2f s); status: %s\n",
            workers, workers == 1 ? "" : "s", shown, shownCpu, whole[workers],
            seconds / whole[workers], cpu, qPrintable(window.Label2()->Message()));

        if (!shot.isEmpty() && workers == 2) {
            window.Hearing()->RecordingAction()->trigger();
            shell::RecordingWindow *recording = window.Hearing()->Recording();
            recording->resize(960, 400);
            QApplication::processEvents();
            std::printf("%s %s\n", recording->grab().save(shot) ? "saved" : "could not save",
                qPrintable(shot));
        }
    }
    std::printf("whole file on two threads / on one: %.2f\n", whole[2] / whole[1]);

    // The stretches alone, without the window: each thread's processor time. The longest is
    // what the whole file takes on cores free of other work, whatever else runs now.
    double longest[3] = {};
    for (const int workers : { 1, 2 }) {
        shell::FileHearingControl control;
        const auto start = Clock::now();
        const shell::FileHearingResult result
            = shell::HearFileInStretches(path, workers, control, [](auto) {});
        const double wall = Seconds(Clock::now() - start);
        std::string each;
        for (const double cpu : result.stretchProcessorSeconds) {
            longest[workers] = std::max(longest[workers], cpu);
            each += (each.empty() ? "" : " + ") + std::to_string(cpu).substr(0, 4) + " s";
        }
        std::printf("stretches on %d thread%s: %zu stretch%s, processor time %s, wall %.2f s, %d "
                    "records\n",
            workers, workers == 1 ? "" : "s", result.stretchProcessorSeconds.size(),
            result.stretchProcessorSeconds.size() == 1 ? "" : "es", each.c_str(), wall,
            result.records);
    }
    std::printf("longest stretch on two threads / whole file on one (wall on two free cores): "
                "%.2f\n",
        longest[2] / longest[1]);

    listening::Listener listener(options.sampleRate);
    const double decoding = TimeBlocks(samples, [&](std::span<const float> block) {
        listener.Feed(block);
        listener.TakeRecords();
        listener.TakeToneTrack();
    });
    listening::Spectrogram spectrogram(options.sampleRate);
    const double drawing = TimeBlocks(samples, [&](std::span<const float> block) {
        spectrogram.Feed(block);
    });
    std::printf("alone on one core: decoder %.2f s, spectrogram %.2f s (%zu x %zu cells, "
                "%.2f s per column)\n",
        decoding, drawing, spectrogram.Columns(), spectrogram.Rows(), spectrogram.ColumnSeconds());
    return 0;
}
