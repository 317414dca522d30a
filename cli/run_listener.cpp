/*
 * Runs the listener command. It parses and checks the options, installs SIGINT and SIGTERM
 * handlers if asked to, and hears each input in turn through one Run. Run::Hear opens an
 * AudioSource: raw PCM on standard input with --rate, otherwise a file opener. It feeds the source
 * to a Listener a block at a time and writes finished records and held-back readings as soon as
 * each block yields them. A Clock gives records their UTC times. Run keeps the counts, the failure
 * flag, the first write error and the progress line's length across inputs, and Finish turns them
 * into the summary and exit status.
 */
#include "cli/run_listener.h"

#include "decoding/heard_line.h"
#include "decoding/record_time.h"
#include "listening/audio_input.h"
#include "listening/heard_record.h"
#include "listening/listener.h"

#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace cli {
namespace {

constexpr std::string_view kProgramName = "vantrel-listen";
// Also the source name passed into HeardLine, so JSON lines from standard input carry "-" as their
// source.
constexpr std::string_view kStandardInput = "-";

// Seconds of audio handed to the listener at a time, so that a record is reported soon after
// it ends. A live source hands over what has arrived, which may be less.
constexpr double kBlockSeconds = 0.1;

// Characters the report points out: the decoder was less sure of them than this.
constexpr float kDoubtful = decoding::kDoubtfulCertainty;

// Filled only by ParseOptions; after it returns nullopt, "files" is never empty and every
// cross-option rule below holds.
struct Options
{
    bool json = false;
    bool report = false;
    bool quiet = false;
    bool timestamp = false;
    // Set only when --rate is given and in range; its presence is what switches standard input
    // from a file opener to raw PCM.
    std::optional<double> rate;
    listening::RawEncoding encoding = listening::RawEncoding::S16;
    int channels = 1;
    // From --start; when set, it wins over every other start time in StartClock.
    std::optional<decoding::UtcMillis> start;
    listening::ListenerOptions listener;
    std::vector<std::string> files;
};

// Fills "options" from "args"; returns an exit status when the run ends here (help, version
// or bad usage).
std::optional<int> ParseOptions(
    const std::vector<std::string> &args, Options &options, const ListenerStreams &streams)
{
    CLI::App app { "Hears XW-2 CW telemetry records in recordings of a pass and writes them as "
                   "text lines in groups of three (ready for vantrel-decode) or as JSON Lines.",
        std::string(kProgramName) };
    app.set_version_flag("--version", std::string(kProgramName) + " " + VANTREL_VERSION);
    std::string format = "text";
    app.add_option("--format", format,
           "Output format: text (one record per line, in groups of three) or json (JSON Lines: "
           "start time, tone, speed, signal-to-noise ratio and certainty of each character)")
        ->check(CLI::IsMember({ "text", "json" }))
        ->capture_default_str();
    // Range-checked after parsing rather than by a CLI11 validator, so the message can name the
    // allowed span.
    double rate = 0;
    app.add_option("--rate", rate,
        "Standard input (-) carries raw samples (see --encoding and --channels) at this rate, "
        "2000 to 384000 samples per second, read as they arrive (a receiver piped in live)");
    std::string encoding = "s16";
    app.add_option("--encoding", encoding,
           "With --rate: the raw samples' encoding, little-endian: s16, s32, f32 or u8")
        ->check(CLI::IsMember({ "s16", "s32", "f32", "u8" }))
        ->capture_default_str();
    app.add_option("--channels", options.channels,
           "With --rate: interleaved channels in the raw samples, mixed into one")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    std::string start;
    app.add_option("--start", start,
        "UTC time of the recording's start, ISO 8601 (2026-12-13T14:03:05Z); otherwise taken "
        "from a SatNOGS file name, the file's date tag or, for live input, the clock");
    app.add_flag("--timestamp", options.timestamp,
        "With text output: a comment line with the record's UTC start (# 2026-12-13T14:03:05.120Z) "
        "before each record whose time is known");
    app.add_option("--min-tone", options.listener.minToneHz, "Lowest tone to look for, Hz")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-tone", options.listener.maxToneHz, "Highest tone to look for, Hz")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option(
           "--min-wpm", options.listener.minWpm, "Slowest keying to look for, words per minute")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option(
           "--max-wpm", options.listener.maxWpm, "Fastest keying to look for, words per minute")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_flag("--report", options.report,
        "Before the summary, tell for each input what was heard and, when nothing was, why; "
        "point out the characters the decoder is unsure of");
    app.add_flag("-q,--quiet", options.quiet,
        "No summary line and no progress on success; errors are still shown");
    app.add_option("FILE", options.files,
        "Recording to hear: WAV, FLAC, Ogg/Vorbis or another format libsndfile reads, any rate, "
        "mono or stereo; - or none: standard input");
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string(kProgramName) + ": " + e.what()
            + "\nRun with --help for more information.\n";
    });
    // Same shape and status as CLI11's own failure message, for the checks that need more than one
    // option.
    auto usageError = [&](const std::string &message) {
        streams.err << kProgramName << ": " << message
                    << "\nRun with --help for more information.\n";
        return 2;
    };
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        std::ostringstream out;
        // Help and version text land in "out" with status 0 and go to standard output; any parse
        // error is reported to err and becomes status 2.
        const int status = app.exit(e, out, streams.err);
        streams.writeOutput(out.str());
        return status == 0 ? 0 : 2;
    }
    options.json = format == "json";
    if (app.count("--rate") > 0) {
        // Written as a negation so a NaN rate, which fails both comparisons, is rejected too.
        if (!(rate >= listening::kLowestRate && rate <= listening::kHighestRate))
            return usageError("--rate must be from 2000 to 384000 samples per second");
        options.rate = rate;
    }
    // Counted only when given explicitly; the defaults (s16, one channel) never trigger this.
    if (!options.rate && (app.count("--encoding") > 0 || app.count("--channels") > 0))
        return usageError("--encoding and --channels describe raw samples: give --rate too");
    // IsMember has already limited "encoding" to four names, so s16 is both the default and the
    // fall-through.
    options.encoding = encoding == "s32" ? listening::RawEncoding::S32
        : encoding == "f32"              ? listening::RawEncoding::F32
        : encoding == "u8"               ? listening::RawEncoding::U8
                                         : listening::RawEncoding::S16;
    if (app.count("--start") > 0) {
        // An unreadable time leaves the optional empty, which is how the failure is detected here.
        options.start = decoding::ReadUtc(start);
        if (!options.start)
            return usageError("--start: \"" + start + "\" is no ISO 8601 date and time");
    }
    if (options.files.empty())
        options.files.emplace_back(kStandardInput);
    // --rate describes standard input only, so it needs "-" among the inputs, including the "-"
    // added just above.
    if (options.rate
        && std::find(options.files.begin(), options.files.end(), kStandardInput)
            == options.files.end())
        return usageError("--rate describes standard input (-), which is not among the inputs");
    // Tones must span a real band; equal speeds are allowed, for keying at one fixed rate.
    if (options.listener.minToneHz >= options.listener.maxToneHz)
        return usageError("--min-tone must be below --max-tone");
    if (options.listener.minWpm > options.listener.maxWpm)
        return usageError("--min-wpm must not be above --max-wpm");
    return std::nullopt;
}

std::string Plural(std::uint64_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "m:ss" or "h:mm:ss".
std::string Duration(double seconds)
{
    // Negative values show as 0 and fractions are cut: 65.9 gives "1:05", 3725.4 gives "1:02:05".
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Rounds as printf does: Fixed(440.6, 0) gives "441".
std::string Fixed(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Set by SIGINT and SIGTERM; the reading loop stops, and everything heard is written.
volatile std::sig_atomic_t g_stopSignal = 0;

bool Stopped()
{
    return g_stopSignal != 0;
}

// Only stores the signal number in a sig_atomic_t; Finish later turns it into 128 plus that
// number, so SIGINT ends with 130.
extern "C" void OnStopSignal(int signal)
{
    g_stopSignal = signal;
}

// Hears the inputs one after another and accumulates what the summary needs.
class Run
{
public:
    // Progress is shown only when the streams allow it and --quiet is off.
    Run(const Options &options, const ListenerStreams &streams)
        : m_options(options)
        , m_streams(streams)
        , m_err(streams.err)
        , m_progress(streams.progress && !options.quiet)
    {
    }

    bool WriteFailed() const { return m_writeError != 0; }

    void Hear(const std::string &name)
    {
        const bool standardInput = name == kStandardInput;
        const std::string shown = standardInput ? "standard input" : name;
        // A terminal on standard input is refused before opening, rather than waiting for typed
        // samples.
        if (standardInput && ::isatty(m_streams.input) == 1) {
            Failed(shown, "a terminal: name a recording, or pipe one in (raw samples with --rate)");
            return;
        }
        std::unique_ptr<listening::AudioSource> source;
        try {
            // Standard input without --rate is opened by its /dev/fd path, so the same opener
            // handles it as a named file.
            if (standardInput && m_options.rate)
                source = listening::OpenRawPcm(
                    m_streams.input, *m_options.rate, m_options.encoding, m_options.channels);
            else if (standardInput)
                source = listening::OpenAudioFile("/dev/fd/" + std::to_string(m_streams.input));
            else
                source = listening::OpenAudioFile(name);
        } catch (const listening::AudioError &e) {
            Failed(shown, e.what());
            return;
        }

        // The clock is chosen before listening starts, so every record of this input gets times
        // the same way.
        Clock clock = StartClock(name, *source);
        listening::Listener listener(source->SampleRate(), m_options.listener);
        // About a tenth of a second of samples, at least one: 48000 Hz gives 4800, 11025 Hz gives
        // 1103 (1102.5 rounded up).
        std::vector<float> block(static_cast<std::size_t>(
            std::max(1.0, std::ceil(source->SampleRate() * kBlockSeconds))));
        std::size_t heard = 0;
        ToneRange tones;
        std::optional<std::string> damage;
        try {
            // A failed write or a stop signal ends the loop; a read of zero samples is the end of
            // the input.
            while (!WriteFailed() && !Stopped()) {
                const std::size_t got = source->Read(block);
                if (got == 0)
                    break;
                listener.Feed({ block.data(), got });
                // Called after Feed, so the arrival is paired with audio seconds that include this
                // block.
                clock.Arrived(listener.SecondsFed());
                // Records are taken after every block, not only at the end, so live input shows
                // each one soon after it ends.
                heard += Write(name, listener.TakeRecords(), clock);
                WriteHeldBack(name, listener.TakeHeldBack(), clock);
                tones.Add(listener.TakeToneTrack());
                ShowProgress(shown, listener.SecondsFed(), source->DurationSeconds(), heard);
            }
        } catch (const listening::AudioError &e) {
            // A read error is kept rather than rethrown, so the records up to it are still
            // finished and written below.
            damage = e.what();
        }
        // What was heard before any damage or a stop still counts.
        listener.Finish();
        heard += Write(name, listener.TakeRecords(), clock);
        WriteHeldBack(name, listener.TakeHeldBack(), clock);
        tones.Add(listener.TakeToneTrack());
        ClearProgress();
        m_records += heard;
        m_seconds += listener.SecondsFed();
        // After a failed write, nothing more is said about this input; Finish reports the write
        // error.
        if (WriteFailed())
            return;
        // When a signal stopped the run, an error from the interrupted read is not counted as a
        // failure.
        if (damage && !Stopped())
            Failed(shown, *damage);
        if (m_options.report)
            Report(shown, listener, source->SampleRate(), heard, tones, clock);
    }

    // Writes the summary; returns the exit status (128 and the signal's number after a stop).
    int Finish()
    {
        if (WriteFailed()) {
            m_err << kProgramName << ": standard output: " << std::strerror(m_writeError) << '\n';
            return 1;
        }
        // Quiet runs still get the summary when an input failed or a signal stopped them.
        if (!m_options.quiet || m_failed || Stopped())
            m_err << Plural(m_records, "record", "records") << " heard in " << Duration(m_seconds)
                  << " of audio" << (Stopped() ? ", stopped by a signal" : "") << "\n";
        // For example, SIGTERM (15) gives 143.
        if (Stopped())
            return 128 + g_stopSignal;
        return m_failed ? 1 : 0;
    }

private:
    // Where the UTC times of an input's records come from.
    struct Clock
    {
        std::string how; // for the report
        std::optional<decoding::UtcMillis> start; // of a file: its first sample
        // Live input: wall clock at the arrival of blocks, against the audio fed by then, kept
        // for the span a record and its correction may reach back.
        bool live = false;
        double rate = 0;
        // Pairs of audio seconds fed and the wall-clock milliseconds when that much had arrived,
        // oldest first.
        std::deque<std::pair<double, decoding::UtcMillis>> arrivals;

        // Files with a known start ignore arrivals; only a live clock records them.
        void Arrived(double secondsFed)
        {
            if (!live)
                return;
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            arrivals.emplace_back(secondsFed, now);
            // Keeps ten minutes of audio behind the latest arrival, and at least two entries: at
            // 900 s fed, entries for audio before 300 s go.
            while (arrivals.size() > 2 && arrivals.front().first < secondsFed - 600)
                arrivals.pop_front();
        }

        // The UTC time of the audio "seconds" from the input's start.
        std::optional<decoding::UtcMillis> At(double seconds) const
        {
            // A fixed start needs no arrivals: 12.3456 s after the start adds 12346 ms.
            if (start)
                return *start + static_cast<decoding::UtcMillis>(std::llround(seconds * 1000));
            if (!live || arrivals.empty())
                return std::nullopt;
            // The first block that held the moment: it arrived when the block did, less the
            // audio that came after it in the same block (buffered on the way).
            auto it = std::find_if(arrivals.begin(), arrivals.end(),
                [&](const auto &arrival) { return arrival.first >= seconds; });
            // A moment after every recorded arrival is timed from the last one; the subtraction
            // below then adds time.
            if (it == arrivals.end())
                it = std::prev(arrivals.end());
            // For an arrival of (10.0 s fed, T) and a moment at 9.7 s, the result is T minus 300
            // ms.
            return it->second
                - static_cast<decoding::UtcMillis>(std::llround((it->first - seconds) * 1000));
        }
    };

    // The start time of "name": --start, the SatNOGS file name, the file's date tag, the
    // clock for live input (standard input or a FIFO that is not a regular file), or none.
    Clock StartClock(const std::string &name, const listening::AudioSource &source) const
    {
        Clock clock;
        clock.rate = source.SampleRate();
        if (m_options.start) {
            clock.start = m_options.start;
            clock.how = "start time from --start";
            return clock;
        }
        // Only a named file has a file name to read a time from.
        if (name != kStandardInput) {
            if (const auto time = decoding::ReadSatnogsFileTime(name)) {
                clock.start = time;
                clock.how = "start time from the SatNOGS file name";
                return clock;
            }
        }
        const std::string tag = source.DateTag();
        // A date alone is no start time.
        if (tag.find(':') != std::string::npos) {
            if (const auto time = decoding::ReadUtc(tag)) {
                clock.start = time;
                clock.how = "start time from the file's date tag";
                return clock;
            }
        }
        struct stat status
        {
        };
        // Standard input is checked through its descriptor; a failed stat also counts as not
        // regular, and so as live.
        const bool regular = name == kStandardInput
            ? ::fstat(m_streams.input, &status) == 0 && S_ISREG(status.st_mode)
            : ::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode);
        // Pipes, FIFOs and devices deliver samples as they happen, so their arrival times stand in
        // for a start.
        if (!regular) {
            clock.live = true;
            clock.how = "start times from the clock as the samples arrived";
            return clock;
        }
        // A regular file with no known start: At returns no time for its records.
        clock.how = "start time unknown";
        return clock;
    }

    // The tones the listener followed in one input.
    struct ToneRange
    {
        // Starts inverted so an input with no tone points leaves low above high, which Report
        // tests for.
        double low = INFINITY;
        double high = -INFINITY;
        void Add(const std::vector<listening::TonePoint> &points)
        {
            for (const listening::TonePoint &point : points) {
                low = std::min(low, point.hz);
                high = std::max(high, point.hz);
            }
        }
    };

    // Writes "records" heard in "source" at once, so that a live input shows each as it ends;
    // returns how many are new records (not corrections).
    std::size_t Write(const std::string &source, const std::vector<listening::HeardRecord> &records,
        const Clock &clock)
    {
        // After a write error nothing more is written and no records are counted.
        if (records.empty() || WriteFailed())
            return 0;
        const std::string shown = source == kStandardInput ? "standard input" : source;
        std::string text;
        std::size_t fresh = 0;
        for (const listening::HeardRecord &record : records) {
            const std::optional<decoding::UtcMillis> start = clock.At(record.startSeconds);
            if (m_options.json) {
                text += decoding::HeardJson(HeardLine(source, record, start)) + '\n';
            } else {
                // The comment line is written only when the record's time is known.
                if (m_options.timestamp && start)
                    text += decoding::TimestampLine(*start) + '\n';
                text += listening::GroupedText(record) + '\n';
            }
            // Text has no room to say so: standard error tells that a line replaces an earlier.
            if (record.correction && !m_options.json)
                m_err << shown << ": record " << record.number << " heard again, now read as "
                      << listening::GroupedText(record) << '\n';
            // Corrections replace earlier lines, so only new records add to the count.
            fresh += record.correction ? 0 : 1;
            if (m_options.report)
                ReportDoubts(shown, record);
        }
        // The progress line on err is cleared first so it does not end up mixed with the records
        // on a shared terminal.
        ClearProgress();
        // One write per call; a nonzero errno stops every later write and loop.
        m_writeError = m_streams.writeOutput(text);
        return fresh;
    }

    // Readings too uncertain to be records: only JSON Lines carry them, flagged, so nothing is
    // lost; the report tells of each.
    void WriteHeldBack(const std::string &source, const std::vector<listening::HeardRecord> &held,
        const Clock &clock)
    {
        if (held.empty() || WriteFailed())
            return;
        std::string text;
        for (const listening::HeardRecord &record : held) {
            // Text output drops held-back readings entirely; only JSON Lines carries them,
            // flagged.
            if (m_options.json)
                text += decoding::HeardJson(HeardLine(source, record, clock.At(record.startSeconds)))
                    + '\n';
            if (m_options.report) {
                // Counts the characters below the same certainty threshold that ReportDoubts uses.
                const auto doubtful = std::count_if(record.certainty.begin(), record.certainty.end(),
                    [](float c) { return c < kDoubtful; });
                m_err << (source == kStandardInput ? "standard input" : source) << ": reading at "
                      << Fixed(record.startSeconds, 1) << " s held back: " << doubtful << " of "
                      << record.certainty.size() << " characters uncertain\n";
            }
        }
        // With text output the loop builds nothing, so there is nothing to write.
        if (text.empty())
            return;
        ClearProgress();
        m_writeError = m_streams.writeOutput(text);
    }

    // Copies a heard record and its UTC start into the form the JSON writer takes.
    static decoding::HeardLine HeardLine(const std::string &source,
        const listening::HeardRecord &record, std::optional<decoding::UtcMillis> start)
    {
        decoding::HeardLine line;
        line.text = record.text;
        line.source = source;
        line.startUtc = start;
        line.startSeconds = record.startSeconds;
        line.endSeconds = record.endSeconds;
        line.toneHz = record.toneHz;
        line.wpm = record.wpm;
        line.snrDb = record.snrDb;
        line.certainty = record.certainty;
        line.record = record.number;
        line.correction = record.correction;
        line.heldBack = record.heldBack;
        return line;
    }

    // "input: record at 0:12.3: characters 40 (0.41) and 77 (0.63) uncertain"
    void ReportDoubts(const std::string &shown, const listening::HeardRecord &record)
    {
        std::vector<std::string> doubts;
        // Characters are numbered from 1 in the report.
        for (std::size_t i = 0; i < record.certainty.size(); ++i) {
            if (record.certainty[i] < kDoubtful)
                doubts.push_back(
                    std::to_string(i + 1) + " (" + Fixed(record.certainty[i], 2) + ")");
        }
        if (doubts.empty())
            return;
        std::string list;
        // Joins with commas and a final "and": two give "a and b", three give "a, b and c".
        for (std::size_t i = 0; i < doubts.size(); ++i)
            list += (i == 0 ? "" : i + 1 == doubts.size() ? " and " : ", ") + doubts[i];
        m_err << shown << ": record at " << Fixed(record.startSeconds, 1)
              << " s: " << (doubts.size() == 1 ? "character " : "characters ") << list
              << " uncertain\n";
    }

    void Report(const std::string &shown, const listening::Listener &listener, double rate,
        std::size_t heard, const ToneRange &tones, const Clock &clock)
    {
        // One summary line per input, with only the parts below that apply added to it.
        std::string line = shown + ": " + Plural(heard, "record", "records") + " heard in "
            + Duration(listener.SecondsFed()) + " of audio at " + Fixed(rate, 0) + " Hz";
        // Skipped when no tone point was seen, since the range is still inverted then.
        if (tones.low <= tones.high)
            line += "; tone followed from " + Fixed(tones.low, 0) + " to " + Fixed(tones.high, 0)
                + " Hz";
        if (listener.HeldBack() > 0)
            line += "; " + Plural(static_cast<std::size_t>(listener.HeldBack()), "reading", "readings")
                + " held back as too uncertain";
        const std::string why = listener.Diagnosis();
        // The listener's diagnosis is shown only when the input yielded no record.
        if (heard == 0 && !why.empty())
            line += "; " + why;
        line += "; " + clock.how;
        if (clock.start)
            line += " (" + decoding::UtcText(*clock.start) + ")";
        // Such samples were heard as silence, so the report says how many there were.
        if (const std::uint64_t bad = listener.NonFiniteSamples(); bad > 0)
            line += "; " + Plural(bad, "sample", "samples") + " not a number, heard as silence";
        m_err << line << '\n';
    }

    // Sets the flag that makes Finish return 1 and show the summary even under --quiet.
    void Failed(const std::string &shown, const std::string &reason)
    {
        ClearProgress();
        m_err << kProgramName << ": " << shown << ": " << reason << '\n';
        m_failed = true;
    }

    // Updates a single line in place on err, at most every 200 ms, and only when progress is
    // enabled.
    void ShowProgress(
        const std::string &shown, double seconds, std::optional<double> duration, std::size_t heard)
    {
        if (!m_progress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastProgress < std::chrono::milliseconds(200))
            return;
        m_lastProgress = now;
        // The leading carriage return puts the line over the one shown before.
        std::string line = "\r" + shown + ": " + Duration(seconds);
        if (duration)
            line += " of " + Duration(*duration);
        line += ", " + Plural(heard, "record", "records");
        // Overwrites a longer line shown before.
        const std::size_t shownLength = line.size();
        // Pads with spaces to the previous length: a 35-character line after a 40-character one
        // gets 5 spaces.
        line.append(m_progressLength > shownLength ? m_progressLength - shownLength : 0, ' ');
        // The unpadded length is kept, so the next update pads only as far as needed.
        m_progressLength = shownLength;
        m_err << line << std::flush;
    }

    void ClearProgress()
    {
        if (m_progressLength == 0)
            return;
        // Blanks the progress line and returns the cursor, so the next text starts at the line's
        // beginning.
        m_err << '\r' << std::string(m_progressLength, ' ') << '\r' << std::flush;
        m_progressLength = 0;
    }

    const Options &m_options;
    const ListenerStreams &m_streams;
    std::ostream &m_err;
    bool m_progress;
    // Starts at the clock's epoch, so the first update is shown at once.
    std::chrono::steady_clock::time_point m_lastProgress {};
    // Zero means no progress line is on screen.
    std::size_t m_progressLength = 0;
    // New records over all inputs, corrections not counted.
    std::size_t m_records = 0;
    double m_seconds = 0;
    bool m_failed = false;
    // The errno of the first failed write to standard output; zero while every write has
    // succeeded.
    int m_writeError = 0;
};

} // namespace

int RunListener(const std::vector<std::string> &args, const ListenerStreams &streams)
{
    Options options;
    if (const std::optional<int> status = ParseOptions(args, options, streams))
        return *status;
    // No SA_RESTART: a read waiting on a pipe returns, and the loop sees the flag.
    g_stopSignal = 0;
    // Zero-initialised, so sa_flags holds no SA_RESTART.
    struct sigaction action
    {
    };
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    struct sigaction oldInt
    {
    }, oldTerm {};
    // Handlers are installed only when the caller asks; the previous ones are saved so they can be
    // restored.
    if (streams.handleSignals) {
        ::sigaction(SIGINT, &action, &oldInt);
        ::sigaction(SIGTERM, &action, &oldTerm);
        // Hands the same flag to the listening layer, so a stop reaches reads waiting inside it
        // too.
        listening::SetInterruptFlag(&g_stopSignal);
    }
    Run run(options, streams);
    // Inputs after a write failure or a stop signal are not opened.
    for (const std::string &name : options.files) {
        if (run.WriteFailed() || Stopped())
            break;
        run.Hear(name);
    }
    const int status = run.Finish();
    // The flag is withdrawn from the listening layer before the saved handlers come back.
    if (streams.handleSignals) {
        listening::SetInterruptFlag(nullptr);
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
    }
    return status;
}

} // namespace cli
