#include "cli/run_decoder.h"

#include "cli/line_splitter.h"
#include "cli/record_writer.h"
#include "decoding/frame_decoder.h"
#include "decoding/line_report.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>

namespace cli {
namespace {

constexpr std::string_view kProgramName = "vantrel-decode";
constexpr std::string_view kStandardInput = "-";

struct Options
{
    OutputFormat format = OutputFormat::Csv;
    bool report = false;
    std::vector<std::string> files;
};

// Fills "options" from "args"; returns an exit status when the run ends here (help, version
// or bad usage).
std::optional<int> ParseOptions(
    const std::vector<std::string> &args, Options &options, std::ostream &out, std::ostream &err)
{
    CLI::App app { "Decodes XW-2 CW telemetry records (one per line) into CSV or JSON Lines.",
        std::string(kProgramName) };
    app.set_version_flag("--version", std::string(kProgramName) + " " + VANTREL_VERSION);
    std::string format = "csv";
    app.add_option("--format", format, "Output format: csv (with a header) or json (JSON Lines)")
        ->check(CLI::IsMember({ "csv", "json" }))
        ->capture_default_str();
    app.add_flag("--report", options.report,
        "Before the summary, list every skipped line and every record with unreadable characters, "
        "and why");
    app.add_option("FILE", options.files, "Telemetry text to decode; - or none: standard input");
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string(kProgramName) + ": " + e.what()
            + "\nRun with --help for more information.\n";
    });
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        return app.exit(e, out, err) == 0 ? 0 : 2;
    }
    options.format = format == "json" ? OutputFormat::Json : OutputFormat::Csv;
    return std::nullopt;
}

// "line" with every control character and every byte that is not part of a UTF-8 character
// written as U+FFFD, each still one character: a report cannot send escape codes to a terminal.
std::string Printable(std::string_view line)
{
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string printable;
    printable.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t bytes = decoding::CharacterBytes(line.substr(i));
        const auto lead = static_cast<unsigned char>(line[i]);
        // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
        const bool control = lead < 0x20 || lead == 0x7F
            || (lead == 0xC2 && bytes == 2 && static_cast<unsigned char>(line[i + 1]) < 0xA0);
        const bool stray = lead >= 0x80 && bytes == 1;
        if (control || stray)
            printable += kReplacement;
        else
            printable += line.substr(i, bytes);
        i += bytes;
    }
    return printable;
}

std::string Plural(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Decodes every line of every input into one output buffer, flushed in large writes.
class Run
{
public:
    Run(const Options &options, std::ostream &out, std::ostream &err)
        : m_options(options)
        , m_writer(options.format)
        , m_out(out)
        , m_err(err)
    {
        m_buffer.reserve(kChunkSize + 64 * 1024);
        m_writer.WriteHeader(m_buffer);
    }

    // Decodes the source named "name" read through "read".
    void Decode(std::string_view name, const ReadChunk &read)
    {
        m_source = name;
        m_writer.SetSource(name);
        bool trickling = false;
        const ReadChunk reading = [&](char *buffer, std::size_t size) {
            // Input that arrives in short reads is live (a decoder writing its log): show what
            // is decoded before waiting for more.
            if (trickling) {
                Flush();
                m_out.flush();
            }
            const std::size_t got = read(buffer, size);
            trickling = got > 0 && got < size;
            return got;
        };
        SplitLines(reading, [this](const NormalizedLine &line) { Take(line); });
    }

    // Tells why "name" could not be read; the run goes on and ends with status 1.
    void ReadFailed(std::string_view name, int error)
    {
        Flush();
        m_err << kProgramName << ": " << name << ": "
              << (error != 0 ? std::strerror(error) : "read error") << '\n';
        m_failed = true;
    }

    // Writes what is left and the summary; returns the exit status.
    int Finish()
    {
        Flush();
        m_out.flush();
        if (!m_out) {
            m_err << kProgramName << ": standard output: write error\n";
            m_failed = true;
        }
        m_err << Plural(m_records, "record", "records") << " decoded, "
              << Plural(m_skipped, "line", "lines") << " skipped\n";
        return m_failed ? 1 : 0;
    }

private:
    void Take(const NormalizedLine &line)
    {
        using decoding::LineVerdict;
        if (line.verdict == LineVerdict::Accepted) {
            decoding::DecodeLine(line.normalized, m_frame);
            m_writer.WriteRecord(line.number, ++m_records, m_frame, m_buffer);
            if (m_buffer.size() >= kChunkSize)
                Flush();
            if (m_options.report)
                ReportUnreadable(line);
        } else if (line.verdict != LineVerdict::Empty) {
            ++m_skipped;
            if (m_options.report)
                Report(line.number,
                    decoding::RejectionText({ line.number, line.verdict, line.length }));
        }
    }

    // A record is decoded all the same; the report says which of its values to distrust.
    void ReportUnreadable(const NormalizedLine &line)
    {
        const std::vector<decoding::CharacterRange> fields
            = decoding::FindUnreadableFields(line.normalized);
        if (fields.empty())
            return;
        // A line too long to keep: its normalized characters stand in.
        const std::string_view text = line.text.empty() ? line.normalized : line.text;
        Report(line.number, decoding::UnreadableText(Printable(text), fields));
    }

    void Report(std::size_t lineNumber, const std::string &why)
    {
        m_err << (std::string(m_source) + ":" + std::to_string(lineNumber) + ": " + why + "\n");
    }

    void Flush()
    {
        m_out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }

    const Options &m_options;
    RecordWriter m_writer;
    std::ostream &m_out;
    std::ostream &m_err;
    std::string m_buffer;
    std::string_view m_source;
    decoding::TelemetryFrame m_frame;
    std::size_t m_records = 0;
    std::size_t m_skipped = 0;
    bool m_failed = false;
};

void DecodeStream(Run &run, std::istream &in)
{
    run.Decode(kStandardInput, [&in](char *buffer, std::size_t size) {
        // Whatever has arrived, without waiting for a full block.
        if (in.peek() == std::char_traits<char>::eof())
            return std::size_t { 0 };
        return static_cast<std::size_t>(in.readsome(buffer, static_cast<std::streamsize>(size)));
    });
    if (in.bad())
        run.ReadFailed("standard input", errno);
}

void DecodeFile(Run &run, const std::string &name)
{
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(
        std::fopen(name.c_str(), "rb"), &std::fclose);
    if (!file) {
        run.ReadFailed(name, errno);
        return;
    }
    int error = 0;
    bool failed = false;
    run.Decode(name, [&](char *buffer, std::size_t size) {
        if (failed)
            return std::size_t { 0 };
        const std::size_t got = std::fread(buffer, 1, size, file.get());
        if (got < size && std::ferror(file.get())) {
            failed = true;
            error = errno;
        }
        return got;
    });
    if (failed)
        run.ReadFailed(name, error);
}

} // namespace

int RunDecoder(
    const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    Options options;
    if (const std::optional<int> status = ParseOptions(args, options, out, err))
        return *status;
    if (options.files.empty())
        options.files.emplace_back(kStandardInput);
    Run run(options, out, err);
    for (const std::string &name : options.files) {
        if (name == kStandardInput)
            DecodeStream(run, in);
        else
            DecodeFile(run, name);
    }
    return run.Finish();
}

} // namespace cli
