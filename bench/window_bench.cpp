// Times what a listener feels in the window: start-up until the window is on screen, one typed
// character with 100 records in the paste box (decode, panel, chart and the repaint), and a
// 1 MB paste until the panel shows frame 1. Prints figures; asserts nothing.
// --paste-mb=N adds a paste of an N MB log, --line-mb=N a paste of one record spread over a
// single line of N MB by blanks; after each, keystrokes at its end are timed too.
//
//   QT_QPA_PLATFORM=offscreen build/bin/window_bench [--paste-mb=N] [--line-mb=N] [sample.txt]

#include "presentation/channel_panel.h"
#include "presentation/look.h"
#include "shell/main_window.h"
#include "shell/paste_box.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

long PeakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

QStringList RecordLines(const QString &path)
{
    QFile file(path);
    QStringList records;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.trimmed().startsWith(QLatin1String("BJ1S"), Qt::CaseInsensitive)
                && QString(line).remove(QLatin1Char(' ')).trimmed().size() == 92)
                records << line.trimmed();
        }
    }
    return records;
}

// A log of at least "bytes" characters: mostly noise lines, with the records among them.
QString NoisyLog(const QStringList &records, qsizetype bytes)
{
    QString log;
    for (int i = 0; log.size() < bytes; ++i) {
        log += i % 10 == 0
            ? records.at(i % records.size())
            : QStringLiteral("QST DE OPERATOR 599 TU 73 garbled copy line %1").arg(i);
        log += QLatin1Char('\n');
    }
    return log;
}

// The megabytes given as "--name=N" among the arguments; 0 when absent.
int MegabytesOption(int argc, char *argv[], const char *name)
{
    const QByteArray prefix = QByteArray("--") + name + '=';
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith(prefix))
            return QByteArray(argv[i]).mid(prefix.size()).toInt();
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const Clock::time_point start = Clock::now();
    QApplication app(argc, argv);
    presentation::InstallFontSubstitutes();
    QApplication::setFont(presentation::DialogFont());
    // The defaults of a build tree, whatever conf.ini lies beside the benchmark.
    auto *window
        = new shell::Form1(shell::StartSettings { shell::DefaultImagePath(), true, false });
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;
    std::printf(
        "start-up until the window is shown: %.1f ms\n", Milliseconds(Clock::now() - start));

    QString samplePath = QStringLiteral(VANTREL_SOURCE_DIR "/examples/xw2a-pass.txt");
    for (int i = 1; i < argc; ++i) {
        if (!QByteArray(argv[i]).startsWith("--"))
            samplePath = QString::fromLocal8Bit(argv[i]);
    }
    const QStringList records = RecordLines(samplePath);
    if (records.isEmpty()) {
        std::fprintf(stderr, "no records in %s\n", qPrintable(samplePath));
        return 1;
    }
    QStringList hundred;
    for (int i = 0; hundred.size() < 100; ++i)
        hundred << records.at(i % records.size());

    shell::PasteBox *box = window->Text3();
    box->setPlainText(hundred.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    box->moveCursor(QTextCursor::End);
    box->setFocus();
    // Types "count" characters and deletes them again, one at a time; the times, sorted.
    auto typeAtCursor = [&](int count) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            const Clock::time_point before = Clock::now();
            QTest::keyClick(box, i % 2 ? Qt::Key_Backspace : Qt::Key_X);
            window->repaint();
            times.push_back(Milliseconds(Clock::now() - before));
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const std::vector<double> keystrokes = typeAtCursor(400);
    std::printf("one keystroke with 100 records (decode, panel, chart, repaint): median %.3f ms, "
                "95th percentile %.3f ms (%zu keystrokes)\n",
        keystrokes[keystrokes.size() / 2], keystrokes[keystrokes.size() * 95 / 100],
        keystrokes.size());

    // Pastes "text" into the emptied box and times it until the panel shows frame 1.
    auto pasteAndTime = [&](const QString &text, const char *what) {
        QApplication::clipboard()->setText(text);
        box->clear();
        const Clock::time_point pasteStart = Clock::now();
        box->paste();
        window->repaint();
        const double pasteMs = Milliseconds(Clock::now() - pasteStart);
        std::printf("pasting %lld bytes%s until the panel shows frame 1: %.1f ms (%d frames, "
                    "frame 1 channel 2 = %s)\n",
            static_cast<long long>(text.size()), what, pasteMs, window->Store().FrameCount(),
            qPrintable(window->Frame1()->Text2(2)->text()));
    };
    // Typing at the end of what was pasted: the window still answers.
    auto timeKeystrokes = [&] {
        box->moveCursor(QTextCursor::End);
        const std::vector<double> times = typeAtCursor(20);
        std::printf("  then one keystroke at its end: median %.1f ms, slowest %.1f ms\n",
            times[times.size() / 2], times.back());
    };

    pasteAndTime(NoisyLog(records, 1'000'000), "");
    if (const int megabytes = MegabytesOption(argc, argv, "paste-mb")) {
        pasteAndTime(NoisyLog(records, qsizetype { megabytes } * 1'000'000), "");
        timeKeystrokes();
    }
    if (const int megabytes = MegabytesOption(argc, argv, "line-mb")) {
        const QString &record = records.first();
        const QString line = record.left(4)
            + QString(qsizetype { megabytes } * 1'000'000 - record.size(), QLatin1Char(' '))
            + record.mid(4);
        pasteAndTime(line, " as one line");
        timeKeystrokes();
    }
    std::printf("peak memory (VmHWM): %.1f MiB\n", static_cast<double>(PeakMemoryKiB()) / 1024.0);
    delete window;
    return 0;
}
