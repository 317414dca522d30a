#include "cli/run_decoder.h"

#include "cli/archive_sink.h"
#include "cli/record_writer.h"
#include "cli/stream_io.h"
#include "decoding/frame_decoder.h"
#include "decoding/line_report.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>

namespace cli {
namespace {

constexpr std::string_view kProgramName = "vantrel-decode";
constexpr std::string_view kStandardInput = "-";

// More threads than this gain little: reading and writing the stream become the limit.
constexpr unsigned kMaxThreads = 8;

struct Options
{
    OutputFormat format = OutputFormat::Csv;
    bool report = false;
    bool quiet = false;
    unsigned threads = 0; // 0: one per processor
    std::vector<std::string> files;
    bool archive = false; // also add the records to the frame archive
    std::string db; // the archive's file; empty: the default one
};

// Fills "options" from "args"; returns an exit status when the run ends here (help, version
// or bad usage).
std::optional<int> ParseOptions(const std::vector<std::string> &args, Options &options,
    const DecoderStreams &streams)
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
    app.add_flag("-q,--quiet", options.quiet, "No summary line on success; errors are still shown");
    app.add_option("--threads", options.threads,
           "Decoding threads (default: one per processor, at most 8); the output is the same")
        ->check(CLI::Range(1u, 64u));
    app.add_flag("--archive", options.archive, "Also add the records to the frame archive");
    app.add_option("--db", options.db, "The archive file for --archive (default: "
            + archive::DefaultPath() + ")")
        ->needs("--archive");
    app.add_option("FILE", options.files,
        "Telemetry text to decode; - or none: standard input. A named pipe is read as it arrives");
    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string(kProgramName) + ": " + e.what()
            + "\nRun with --help for more information.\n";
    });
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
    options.format = format == "json" ? OutputFormat::Json : OutputFormat::Csv;
    if (options.threads == 0)
        options.threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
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

void AppendNumber(std::string &out, std::size_t number)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

// What one block decodes to. Frame numbers count records over the whole run, so they are put
// in when the blocks are written in order.
struct BlockResult
{
    std::string rows; // without frame numbers
    std::vector<std::size_t> frameAt; // where in "rows" each record's frame number goes
    std::string report;
    std::size_t skipped = 0;
    std::size_t unreadable = 0; // records holding characters no reader understands
};

// Decodes blocks of lines; one per thread.
class BlockDecoder
{
public:
    explicit BlockDecoder(const Options &options)
        : m_writer(options.format)
        , m_report(options.report)
    {
        m_normalized.reserve(decoding::kLineLength + 1);
    }

    void Decode(const LineBlock &block, std::string_view source, BlockResult &result)
    {
        result.rows.clear();
        result.frameAt.clear();
        result.report.clear();
        result.skipped = 0;
        result.unreadable = 0;
        if (source != m_source) {
            m_source = source;
            m_writer.SetSource(source);
        }
        ForEachLine(block, m_normalized, [&](const NormalizedLine &line) { Take(line, result); });
    }

private:
    void Take(const NormalizedLine &line, BlockResult &result)
    {
        using decoding::LineVerdict;
        if (line.verdict == LineVerdict::Accepted) {
            result.frameAt.push_back(m_writer.WriteLine(line.number, line.normalized, result.rows));
            const std::vector<decoding::CharacterRange> fields
                = decoding::FindUnreadableFields(line.normalized);
            if (!fields.empty()) {
                ++result.unreadable;
                if (m_report)
                    ReportUnreadable(line, fields, result.report);
            }
        } else if (line.verdict != LineVerdict::Empty) {
            ++result.skipped;
            if (m_report)
                Report(line.number,
                    decoding::RejectionText({ line.number, line.verdict, line.length }),
                    result.report);
        }
    }

    // A record is decoded all the same; the report says which of its values to distrust.
    void ReportUnreadable(const NormalizedLine &line,
        const std::vector<decoding::CharacterRange> &fields, std::string &report)
    {
        // A line too long to keep: its normalized characters stand in.
        const std::string_view text = line.text.empty() ? line.normalized : line.text;
        Report(line.number, decoding::UnreadableText(Printable(text), fields), report);
    }

    void Report(std::size_t lineNumber, const std::string &why, std::string &report)
    {
        report.append(m_source).append(":");
        AppendNumber(report, lineNumber);
        report.append(": ").append(why).append("\n");
    }

    RecordWriter m_writer;
    bool m_report;
    std::string m_source = std::string(kStandardInput);
    std::string m_normalized;
};

// A block on its way through the decoding threads.
struct Slot
{
    LineBlock block;
    std::string_view source;
    BlockResult result;
    bool busy = false; // holds a block whose rows are not written yet
    bool done = false; // decoded
};

// Reads blocks, has them decoded on worker threads (or in line, with one thread) and writes
// their rows in input order through one output buffer, flushed in large writes.
class Run
{
public:
    Run(const Options &options, const DecoderStreams &streams, const DecoderTuning &tuning)
        : m_options(options)
        , m_streams(streams)
        , m_err(streams.err)
    {
        // JSON rows are about ten times their line, CSV rows about as long: blocks in flight
        // stay within a few megabytes of rows either way.
        m_blockSize = tuning.blockSize != 0    ? tuning.blockSize
            : options.format == OutputFormat::Csv ? kChunkSize / 2
                                                  : kChunkSize / 8;
        const std::size_t threads = options.threads;
        // Two blocks per thread: one decoding, one waiting, so no thread idles while the
        // oldest block is written.
        const std::size_t slots = threads > 1 ? 2 * threads : 1;
        for (std::size_t i = 0; i < slots; ++i)
            m_slots.push_back(std::make_unique<Slot>());
        m_buffer.reserve(kChunkSize + 64 * 1024);
        RecordWriter(options.format).WriteHeader(m_buffer);
        if (threads <= 1) {
            m_inline = std::make_unique<BlockDecoder>(options);
            return;
        }
        for (std::size_t i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { Work(); });
    }

    ~Run()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_queued.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    bool WriteFailed() const { return m_writeError != 0; }
    void KeepInArchive(std::unique_ptr<ArchiveSink> sink) { m_archive = std::move(sink); }

    // Decodes the source named "name" read through "read".
    void Decode(std::string_view name, const ReadChunk &read)
    {
        BlockReader reader(read, m_blockSize);
        while (!WriteFailed()) {
            Slot &slot = *m_slots[m_next];
            Retire(slot);
            if (!reader.Next(slot.block))
                break;
            if (m_archive && !slot.block.longLine)
                m_archive->Take(name, slot.block.Text(), slot.block.firstLine);
            slot.source = name;
            Submit(slot);
            m_next = (m_next + 1) % m_slots.size();
            // Input that arrives in short reads is live (a decoder writing its log): show what
            // is decoded before waiting for more.
            if (slot.block.live) {
                RetireAll();
                Flush();
            }
        }
    }

    // Tells why "name" could not be read; the run goes on and ends with status 1.
    void ReadFailed(std::string_view name, int error)
    {
        RetireAll();
        Flush();
        m_err << kProgramName << ": " << name << ": "
              << (error != 0 ? std::strerror(error) : "read error") << '\n';
        m_failed = true;
    }

    // Writes what is left and the summary; returns the exit status.
    int Finish()
    {
        RetireAll();
        Flush();
        if (WriteFailed()) {
            m_err << kProgramName << ": standard output: " << std::strerror(m_writeError) << '\n';
            return 1;
        }
        if (m_archive && !m_archive->Finish(m_err, m_options.quiet))
            m_failed = true;
        if (!m_options.quiet || m_failed) {
            m_err << Plural(m_records, "record", "records") << " decoded, ";
            // Counted here as well as under --report: their values are not to be trusted.
            if (m_unreadable > 0)
                m_err << m_unreadable << " with unreadable characters, ";
            m_err << Plural(m_skipped, "line", "lines") << " skipped\n";
        }
        return m_failed ? 1 : 0;
    }

private:
    void Work()
    {
        BlockDecoder decoder(m_options);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_queued.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            Slot &slot = *m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            decoder.Decode(slot.block, slot.source, slot.result);
            lock.lock();
            slot.done = true;
            m_decoded.notify_all();
        }
    }

    void Submit(Slot &slot)
    {
        slot.busy = true;
        if (m_inline) {
            m_inline->Decode(slot.block, slot.source, slot.result);
            slot.done = true;
            return;
        }
        {
            const std::lock_guard lock(m_mutex);
            slot.done = false;
            m_queue.push_back(&slot);
        }
        m_queued.notify_one();
    }

    // Waits for the block in "slot", if any, and writes its rows.
    void Retire(Slot &slot)
    {
        if (!slot.busy)
            return;
        if (!m_inline) {
            std::unique_lock lock(m_mutex);
            m_decoded.wait(lock, [&] { return slot.done; });
        }
        slot.busy = false;
        Emit(slot.result);
    }

    // Writes every block in flight, oldest first.
    void RetireAll()
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            Retire(*m_slots[(m_next + i) % m_slots.size()]);
    }

    void Emit(const BlockResult &result)
    {
        if (WriteFailed())
            return;
        std::size_t from = 0;
        for (const std::size_t at : result.frameAt) {
            m_buffer.append(result.rows, from, at - from);
            AppendNumber(m_buffer, ++m_records);
            from = at;
        }
        m_buffer.append(result.rows, from);
        m_skipped += result.skipped;
        m_unreadable += result.unreadable;
        if (!result.report.empty())
            m_err << result.report;
        if (m_buffer.size() >= kChunkSize)
            Flush();
    }

    void Flush()
    {
        if (m_buffer.empty() || WriteFailed())
            return;
        m_writeError = m_streams.writeOutput(m_buffer);
        m_buffer.clear();
    }

    const Options &m_options;
    const DecoderStreams &m_streams;
    std::ostream &m_err;
    std::size_t m_blockSize;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::size_t m_next = 0; // the slot the next block goes into; the oldest in flight
    std::unique_ptr<ArchiveSink> m_archive; // with --archive: the records' frames go there too
    std::unique_ptr<BlockDecoder> m_inline; // with one thread: decodes on the caller's

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::condition_variable m_decoded;
    std::deque<Slot *> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;

    std::string m_buffer;
    std::size_t m_records = 0;
    std::size_t m_skipped = 0;
    std::size_t m_unreadable = 0;
    bool m_failed = false;
    int m_writeError = 0;
};

void DecodeStream(Run &run, const DecoderStreams &streams)
{
    int error = 0;
    run.Decode(kStandardInput, [&](char *buffer, std::size_t size) {
        return error != 0 ? 0 : streams.readInput(buffer, size, error);
    });
    if (error != 0)
        run.ReadFailed("standard input", error);
}

void DecodeFile(Run &run, const std::string &name)
{
    // Read(2) rather than stdio, which would wait to fill its buffer from a named pipe.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        run.ReadFailed(name, errno);
        return;
    }
    int error = 0;
    run.Decode(name, [&](char *buffer, std::size_t size) {
        return error != 0 ? 0 : ReadSome(fd, buffer, size, error);
    });
    ::close(fd);
    if (error != 0)
        run.ReadFailed(name, error);
}

} // namespace

int RunDecoder(
    const std::vector<std::string> &args, const DecoderStreams &streams, const DecoderTuning &tuning)
{
    Options options;
    if (const std::optional<int> status = ParseOptions(args, options, streams))
        return *status;
    if (options.files.empty())
        options.files.emplace_back(kStandardInput);
    Run run(options, streams, tuning);
    if (options.archive) {
        try {
            run.KeepInArchive(std::make_unique<ArchiveSink>(options.db));
        } catch (const archive::ArchiveError &e) {
            streams.err << kProgramName << ": " << e.what() << '\n';
            return 1;
        }
    }
    for (const std::string &name : options.files) {
        if (run.WriteFailed())
            break;
        if (name == kStandardInput)
            DecodeStream(run, streams);
        else
            DecodeFile(run, name);
    }
    return run.Finish();
}

int RunDecoder(
    const std::vector<std::string> &args, std::istream &in, std::ostream &out, std::ostream &err)
{
    const DecoderStreams streams {
        [&in](char *buffer, std::size_t size, int &error) {
            // Whatever has arrived, without waiting for a full block.
            if (in.peek() == std::char_traits<char>::eof()) {
                if (in.bad())
                    error = errno != 0 ? errno : EIO;
                return std::size_t { 0 };
            }
            return static_cast<std::size_t>(
                in.readsome(buffer, static_cast<std::streamsize>(size)));
        },
        [&out](std::string_view text) {
            errno = 0;
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.flush();
            return out ? 0 : (errno != 0 ? errno : EIO);
        },
        err,
    };
    return RunDecoder(args, streams);
}

} // namespace cli
