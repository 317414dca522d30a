// The History window over a large archive: how long from opening it to the first drawn chart,
// and how long a zoom, a pan and a second channel take. Figures, not a pass or fail.
//
//   QT_QPA_PLATFORM=offscreen build/bin/history_bench --frames 100000
//   QT_QPA_PLATFORM=offscreen build/bin/history_bench --frames 1000000
//   QT_QPA_PLATFORM=offscreen build/bin/history_bench --frames 400 --days 5 --screenshot h.png
//
// The archive is made once per size (passes of the six satellites, a record every 20 s) and kept
// in the temporary folder for the next run.

#include "archive/archive.h"
#include "bench/telemetry_text.h"
#include "presentation/history_plot.h"
#include "presentation/look.h"
#include "shell/history_window.h"

#include <CLI/CLI.hpp>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr decoding::UtcMillis kStart = 1'796'083'200'000; // 2026-12-01T00:00:00Z
constexpr decoding::UtcMillis kRecordMillis = 20'000;
constexpr decoding::UtcMillis kDayMillis = 86'400'000;

// "frames" records in passes of 30 (10 minutes), each pass one satellite, the passes spread
// evenly over "days" days.
void MakeArchive(const std::string &path, int frames, int days)
{
    archive::Archive made(path);
    bench::TelemetryWriter writer(2026);
    constexpr int kPerPass = 30;
    const int passes = (frames + kPerPass - 1) / kPerPass;
    const double passSpacing = static_cast<double>(days) * kDayMillis / passes;
    std::vector<archive::NewFrame> batch;
    for (int n = 0; n < frames; ++n) {
        const int pass = n / kPerPass;
        archive::NewFrame frame;
        frame.text = writer.Record(1 + pass % 6);
        frame.source = "pass-" + std::to_string(pass) + ".ogg";
        frame.time = kStart + static_cast<decoding::UtcMillis>(pass * passSpacing)
            + (n % kPerPass) * kRecordMillis;
        frame.line = static_cast<std::size_t>(n % kPerPass + 1);
        batch.push_back(std::move(frame));
        if (batch.size() == 50'000 || n == frames - 1) {
            made.Add(batch);
            batch.clear();
        }
    }
}

double Millis(QElapsedTimer &timer)
{
    const double millis = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return millis;
}

} // namespace

int main(int argc, char *argv[])
{
    CLI::App app("History window timings over an archive of many frames");
    int frames = 100'000;
    int days = 365;
    std::string path;
    std::string screenshot;
    app.add_option("--frames", frames, "frames in the archive")->check(CLI::PositiveNumber);
    app.add_option("--days", days, "days the frames spread over")->check(CLI::PositiveNumber);
    app.add_option("--archive", path, "archive file (made when missing)");
    app.add_option("--screenshot", screenshot, "save a picture of the window as PNG here");
    CLI11_PARSE(app, argc, argv);

    QApplication application(argc, argv);
    presentation::InstallFontSubstitutes();
    if (path.empty())
        path = (QDir::tempPath() + QStringLiteral("/vantrel-history-bench-%1-%2.sqlite")
                                       .arg(frames)
                                       .arg(days))
                   .toStdString();
    QElapsedTimer timer;
    timer.start();
    {
        bool fresh = !QFile::exists(QString::fromStdString(path));
        if (!fresh
            && archive::Archive(path, archive::Archive::Mode::ReadOnly).FrameCount()
                != static_cast<std::size_t>(frames)) {
            std::fprintf(stderr, "%s holds another number of frames; name another --archive\n",
                path.c_str());
            return 2;
        }
        if (fresh) {
            MakeArchive(path, frames, days);
            std::printf("made %s: %d frames in %.1f s\n", path.c_str(), frames,
                Millis(timer) / 1000);
        }
    }

    // The archive's part: one channel of every satellite, as the window reads it.
    timer.restart();
    {
        archive::Archive archive(path, archive::Archive::Mode::ReadOnly);
        std::size_t points = 0;
        for (const archive::SatelliteStats &stats : archive.Stats())
            points += archive.ReadChannel(stats.satellite, 2).value.size();
        std::printf("archive: one channel of every satellite read in %.0f ms (%zu points)\n",
            Millis(timer), points);
    }

    timer.restart();
    shell::HistoryWindow window(QString::fromStdString(path), nullptr);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    const double shown = Millis(timer);
    // A large archive is read aside while the window is up.
    const auto waitForRead = [&window] {
        QSignalSpy loaded(&window, &shell::HistoryWindow::loaded);
        if (window.IsReading())
            loaded.wait(120'000);
    };
    waitForRead();
    presentation::HistoryPlot *plot = window.Plot();
    plot->replot();
    const double drawn = Millis(timer);
    std::printf("%d frames: window up in %.0f ms, chart read and drawn %.0f ms later: "
                "%.0f ms to the first chart\n",
        plot->Data().FrameCount(), shown, drawn, shown + drawn);

    // What the user feels afterwards: a zoom step, a pan step and the whole range again.
    const QCPRange all = plot->XRange();
    plot->Zoom(1.5);
    plot->replot();
    const double zoom = Millis(timer);
    plot->Pan(0.2);
    plot->replot();
    const double pan = Millis(timer);
    plot->ShowAll();
    plot->replot();
    const double whole = Millis(timer);
    std::printf("redrawn after a zoom step %.0f ms, a pan step %.0f ms, all again %.0f ms\n", zoom,
        pan, whole);
    window.SetChannels({ 2, 10, 30 });
    waitForRead();
    plot->replot();
    const double three = Millis(timer);
    std::printf("three channels read and drawn in %.0f ms\n", three);
    plot->SetXRange(all);

    if (!screenshot.empty()) {
        window.SetChannels({ 2, 7, 8 });
        waitForRead();
        window.resize(1200, 760);
        QApplication::processEvents();
        plot->replot();
        if (!window.grab().save(QString::fromStdString(screenshot))) {
            std::fprintf(stderr, "cannot save %s\n", screenshot.c_str());
            return 1;
        }
        std::printf("saved %s\n", screenshot.c_str());
    }
    return 0;
}
