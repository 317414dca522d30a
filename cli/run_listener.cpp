#include "cli/run_listener.h"

#include "listening/audio_input.h"
#include "listening/heard_record.h"
#include "listening/listener.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

namespace cli {
namespace {

constexpr std::string_view kProgramName = "vantrel-listen";
constexpr std::string_view kStandardInput = "-";

// Samples handed to the listener at a time: a tenth of a second at 48 kHz. A live source hands
// over what has arrived, which may be less.
constexpr std::size_t kBlockSamples = 4800;

// Characters the report points out: the decoder was less sure of them than this.
constexpr float kDoubtful = 0.9f;

struct Options
{
    bool json = false;
    bool report = false;
    bool quiet = false;
    std::optional<double> rate;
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
    double rate = 0;
    app.add_option("--rate", rate,
           "Standard input (-) carries raw signed 16-bit little-endian mono samples at this "
           "rate, in samples per second, read as they arrive (a receiver piped in live)")
        ->check(CLI::PositiveNumber);
    app.add_option("--min-tone", options.listener.minToneHz, "Lowest tone to look for, Hz")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-tone", options.listener.maxToneHz, "Highest tone to look for, Hz")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--min-wpm", options.listener.minWpm, "Slowest keying to look for, words per minute")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    app.add_option("--max-wpm", options.listener.maxWpm, "Fastest keying to look for, words per minute")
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
        const int status = app.exit(e, out, streams.err);
        streams.writeOutput(out.str());
        return status == 0 ? 0 : 2;
    }
    options.json = format == "json";
    if (app.count("--rate") > 0)
        options.rate = rate;
    if (options.files.empty())
        options.files.emplace_back(kStandardInput);
    if (options.rate
        && std::find(options.files.begin(), options.files.end(), kStandardInput)
            == options.files.end())
        return usageError("--rate describes standard input (-), which is not among the inputs");
    if (options.listener.minToneHz >= options.listener.maxToneHz)
        return usageError("--min-tone must be below --max-tone");
    if (options.listener.minWpm > options.listener.maxWpm)
        return usageError("--min-wpm must not be above --max-wpm");
    return std::nullopt;
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "m:ss" or "h:mm:ss".
std::string Clock(double seconds)
{
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
            whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string Fixed(double value, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// "value" rounded to "decimals" places, so that JSON shows the figures that mean something.
double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

class Run
{
public:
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
        std::unique_ptr<listening::AudioSource> source;
        try {
            if (standardInput && m_options.rate)
                source = listening::OpenRawPcm(m_streams.input, *m_options.rate);
            else if (standardInput)
                source = listening::OpenAudioFile("/dev/fd/" + std::to_string(m_streams.input));
            else
                source = listening::OpenAudioFile(name);
        } catch (const listening::AudioError &e) {
            Failed(shown, e.what());
            return;
        }

        listening::Listener listener(source->SampleRate(), m_options.listener);
        std::vector<float> block(kBlockSamples);
        std::size_t heard = 0;
        ToneRange tones;
        std::optional<std::string> damage;
        try {
            while (!WriteFailed()) {
                const std::size_t got = source->Read(block);
                if (got == 0)
                    break;
                listener.Feed({ block.data(), got });
                heard += Write(name, listener.TakeRecords());
                WriteHeldBack(name, listener.TakeHeldBack());
                tones.Add(listener.TakeToneTrack());
                ShowProgress(shown, listener.SecondsFed(), source->DurationSeconds(), heard);
            }
        } catch (const listening::AudioError &e) {
            damage = e.what();
        }
        // What was heard before any damage still counts.
        listener.Finish();
        heard += Write(name, listener.TakeRecords());
        WriteHeldBack(name, listener.TakeHeldBack());
        tones.Add(listener.TakeToneTrack());
        ClearProgress();
        m_records += heard;
        m_seconds += listener.SecondsFed();
        if (WriteFailed())
            return;
        if (damage)
            Failed(shown, *damage);
        if (m_options.report)
            Report(shown, listener, source->SampleRate(), heard, tones);
    }

    // Writes the summary; returns the exit status.
    int Finish()
    {
        if (WriteFailed()) {
            m_err << kProgramName << ": standard output: " << std::strerror(m_writeError) << '\n';
            return 1;
        }
        if (!m_options.quiet || m_failed)
            m_err << Plural(m_records, "record", "records") << " heard in " << Clock(m_seconds)
                  << " of audio\n";
        return m_failed ? 1 : 0;
    }

private:
    // The tones the listener followed in one input.
    struct ToneRange
    {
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

    // Writes "records" heard in "source" at once, so that a live input shows each as it ends.
    std::size_t Write(const std::string &source, const std::vector<listening::HeardRecord> &records)
    {
        if (records.empty() || WriteFailed())
            return 0;
        std::string text;
        for (const listening::HeardRecord &record : records) {
            if (m_options.json)
                text += JsonLine(source, record);
            else
                text += listening::GroupedText(record) + '\n';
            if (m_options.report)
                ReportDoubts(source == kStandardInput ? "standard input" : source, record);
        }
        ClearProgress();
        m_writeError = m_streams.writeOutput(text);
        return records.size();
    }

    // Readings too uncertain to be records: only JSON Lines carry them, flagged, so nothing is
    // lost; the report tells of each.
    void WriteHeldBack(const std::string &source, const std::vector<listening::HeardRecord> &held)
    {
        if (held.empty() || WriteFailed())
            return;
        std::string text;
        for (const listening::HeardRecord &record : held) {
            if (m_options.json)
                text += JsonLine(source, record);
            if (m_options.report) {
                const auto doubtful = std::count_if(record.certainty.begin(), record.certainty.end(),
                    [](float c) { return c < kDoubtful; });
                m_err << (source == kStandardInput ? "standard input" : source) << ": reading at "
                      << Fixed(record.startSeconds, 1) << " s held back: " << doubtful << " of "
                      << record.certainty.size() << " characters uncertain\n";
            }
        }
        if (text.empty())
            return;
        ClearProgress();
        m_writeError = m_streams.writeOutput(text);
    }

    static std::string JsonLine(const std::string &source, const listening::HeardRecord &record)
    {
        nlohmann::ordered_json line;
        line["source"] = source;
        line["start_seconds"] = Rounded(record.startSeconds, 3);
        line["end_seconds"] = Rounded(record.endSeconds, 3);
        line["tone_hz"] = Rounded(record.toneHz, 1);
        line["wpm"] = Rounded(record.wpm, 2);
        line["snr_db"] = Rounded(record.snrDb, 1);
        line["text"] = record.text;
        nlohmann::ordered_json certainty = nlohmann::ordered_json::array();
        for (const float value : record.certainty)
            certainty.push_back(Rounded(value, 3));
        line["certainty"] = std::move(certainty);
        if (record.heldBack)
            line["held_back"] = true;
        return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    }

    // "input: record at 0:12.3: characters 40 (0.41) and 77 (0.63) uncertain"
    void ReportDoubts(const std::string &shown, const listening::HeardRecord &record)
    {
        std::vector<std::string> doubts;
        for (std::size_t i = 0; i < record.certainty.size(); ++i) {
            if (record.certainty[i] < kDoubtful)
                doubts.push_back(std::to_string(i + 1) + " (" + Fixed(record.certainty[i], 2) + ")");
        }
        if (doubts.empty())
            return;
        std::string list;
        for (std::size_t i = 0; i < doubts.size(); ++i)
            list += (i == 0 ? "" : i + 1 == doubts.size() ? " and " : ", ") + doubts[i];
        m_err << shown << ": record at " << Fixed(record.startSeconds, 1) << " s: "
              << (doubts.size() == 1 ? "character " : "characters ") << list << " uncertain\n";
    }

    void Report(const std::string &shown, const listening::Listener &listener, double rate,
        std::size_t heard, const ToneRange &tones)
    {
        std::string line = shown + ": " + Plural(heard, "record", "records") + " heard in "
            + Clock(listener.SecondsFed()) + " of audio at " + Fixed(rate, 0) + " Hz";
        if (tones.low <= tones.high)
            line += "; tone followed from " + Fixed(tones.low, 0) + " to " + Fixed(tones.high, 0)
                + " Hz";
        if (listener.HeldBack() > 0)
            line += "; " + Plural(static_cast<std::size_t>(listener.HeldBack()), "reading", "readings")
                + " held back as too uncertain";
        const std::string why = listener.Diagnosis();
        if (heard == 0 && !why.empty())
            line += "; " + why;
        m_err << line << '\n';
    }

    void Failed(const std::string &shown, const std::string &reason)
    {
        ClearProgress();
        m_err << kProgramName << ": " << shown << ": " << reason << '\n';
        m_failed = true;
    }

    void ShowProgress(const std::string &shown, double seconds, std::optional<double> duration,
        std::size_t heard)
    {
        if (!m_progress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastProgress < std::chrono::milliseconds(200))
            return;
        m_lastProgress = now;
        std::string line = "\r" + shown + ": " + Clock(seconds);
        if (duration)
            line += " of " + Clock(*duration);
        line += ", " + Plural(heard, "record", "records");
        // Overwrites a longer line shown before.
        const std::size_t shownLength = line.size();
        line.append(m_progressLength > shownLength ? m_progressLength - shownLength : 0, ' ');
        m_progressLength = shownLength;
        m_err << line << std::flush;
    }

    void ClearProgress()
    {
        if (m_progressLength == 0)
            return;
        m_err << '\r' << std::string(m_progressLength, ' ') << '\r' << std::flush;
        m_progressLength = 0;
    }

    const Options &m_options;
    const ListenerStreams &m_streams;
    std::ostream &m_err;
    bool m_progress;
    std::chrono::steady_clock::time_point m_lastProgress {};
    std::size_t m_progressLength = 0;
    std::size_t m_records = 0;
    double m_seconds = 0;
    bool m_failed = false;
    int m_writeError = 0;
};

} // namespace

int RunListener(const std::vector<std::string> &args, const ListenerStreams &streams)
{
    Options options;
    if (const std::optional<int> status = ParseOptions(args, options, streams))
        return *status;
    Run run(options, streams);
    for (const std::string &name : options.files) {
        if (run.WriteFailed())
            break;
        run.Hear(name);
    }
    return run.Finish();
}

} // namespace cli
