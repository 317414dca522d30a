/*
 * Implements the vantrel-archive command. RunArchive parses the arguments with CLI11 into a single
 * Options, opens the archive once (in Create mode for add and forward, ReadOnly for the others),
 * and hands it to one of five subcommand functions, each returning the exit status. The exit
 * status is 0 on success, including after --help and --version; 1 when a subcommand fails or an
 * ArchiveError is thrown; and 2 for a parse error.
 */
#include "cli/run_archive.h"

#include "archive/archive.h"
#include "cli/record_writer.h"
#include "decoding/frame_decoder.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace cli {
namespace {

constexpr std::string_view kProgramName = "vantrel-archive";
constexpr std::string_view kStandardInput = "-";

// One struct for every subcommand: CLI11 fills the fields of the subcommand that was given, and db
// and quiet apply to all of them.
struct Options
{
    std::string db;
    bool quiet = false;
    // add
    std::vector<std::string> files;
    bool forward = false;
    // export
    std::string satellite;
    std::string since, until;
    std::string format = "csv";
    // forward
    archive::ForwardSettings station;
    bool queueAll = false;
};

// Plural(1, "frame", "frames") gives "1 frame"; both 0 and 2 take the many form.
std::string Plural(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A CLI11 check that the text is an ISO 8601 date or time.
CLI::Validator TimeText()
{
    // CLI11 accepts the value when the lambda returns an empty string and rejects it with the
    // returned text otherwise; "TIME" is the type name that help shows.
    return CLI::Validator(
        [](const std::string &text) {
            return decoding::ReadUtc(text) ? std::string()
                                           : "not an ISO 8601 date or time: " + text;
        },
        "TIME");
}

CLI::Validator SatelliteText()
{
    return CLI::Validator(
        [](const std::string &text) {
            return archive::ReadSatellite(text) ? std::string()
                                                : "not a satellite (XW-2A..XW-2F, A..F or 1..6): "
                    + text;
        },
        "SATELLITE");
}

// Reads all of "name" ("-": standard input) into "text"; false with "error" set when it cannot.
bool ReadAll(const std::string &name, std::istream &in, std::string &text, int &error)
{
    // errno is cleared so that a value left by earlier code is not reported; where a stream fails
    // without setting it, EIO or ENOENT is reported instead.
    errno = 0;
    if (name == kStandardInput) {
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        error = in.bad() ? (errno != 0 ? errno : EIO) : 0;
        return error == 0;
    }
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        error = errno != 0 ? errno : ENOENT;
        return false;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    // bad() separates a read error from an ordinary end of file, which leaves the stream good
    // enough to keep the text.
    if (file.bad()) {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    // Moving out of the ostringstream lets str() hand over its buffer rather than copy it, as
    // C++20 allows.
    text = std::move(contents).str();
    return true;
}

int Add(archive::Archive &archive, const Options &options, std::istream &in, std::ostream &err)
{
    // An unreadable file sets status 1 but does not stop the loop, so the other files are still
    // added, and the summary counts only files that were read.
    int status = 0;
    archive::AddResult total;
    std::size_t skipped = 0;
    archive::AddOptions add;
    add.forward = options.forward;
    for (const std::string &name : options.files) {
        std::string text;
        int error = 0;
        if (!ReadAll(name, in, text, error)) {
            err << kProgramName << ": " << name << ": " << std::strerror(error) << '\n';
            status = 1;
            continue;
        }
        std::size_t notRecords = 0;
        // One file, one transaction: a file is in the archive whole or not at all.
        const archive::AddResult result
            = archive.Add(archive::FramesFromText(text, name, &notRecords), add);
        total.added += result.added;
        total.duplicates += result.duplicates;
        total.queued += result.queued;
        skipped += notRecords + result.rejected;
    }
    // The summary is written even with --quiet when a file failed, for example "3 frames added, 0
    // already in the archive, 1 line skipped".
    if (!options.quiet || status != 0) {
        err << Plural(total.added, "frame", "frames") << " added, " << total.duplicates
            << " already in the archive, " << Plural(skipped, "line", "lines") << " skipped";
        if (options.forward)
            err << ", " << total.queued << " queued for forwarding";
        err << '\n';
    }
    return status;
}

// The columns after the decoder's own: the record's time, the recording it was heard in and
// its uncertain characters, as the decoder writes them for the listener's records.
void AppendExtras(const archive::StoredFrame &frame, OutputFormat format, std::string &row)
{
    // Only a frame with an uncertain count gets the heard_source and uncertain columns; the time
    // column depends on the time alone.
    const bool heard = frame.uncertain.has_value();
    if (format == OutputFormat::Csv) {
        // This relies on WriteRecord ending a CSV row with "\n": with a time but no uncertain
        // count, src,3,1,...,0.5\n becomes src,3,1,...,0.5,<time>,,\n.
        row.pop_back(); // "\n"
        row.push_back(',');
        if (frame.time)
            row.append(decoding::UtcText(*frame.time));
        row.push_back(',');
        if (heard)
            row.append(CsvField(frame.source));
        row.push_back(',');
        if (heard)
            row.append(std::to_string(*frame.uncertain));
        row.push_back('\n');
        return;
    }
    // In JSON the row ends in "}\n", so two bytes are cut to reopen the object for the three extra
    // keys.
    row.resize(row.size() - 2); // "}\n"
    row.append(",\"time_utc\":")
        .append(frame.time ? JsonString(decoding::UtcText(*frame.time)) : "null")
        .append(",\"heard_source\":")
        .append(heard ? JsonString(frame.source) : "null")
        .append(",\"uncertain\":")
        .append(heard ? std::to_string(*frame.uncertain) : "null")
        .append("}\n");
}

int Export(const archive::Archive &archive, const Options &options, std::ostream &out,
    std::ostream &err)
{
    archive::FrameQuery query;
    // The option values have already passed the CLI11 checks, so they parse here; an option left
    // empty puts no limit on the query.
    if (!options.satellite.empty())
        query.satellite = archive::ReadSatellite(options.satellite);
    if (!options.since.empty())
        query.since = decoding::ReadUtc(options.since);
    if (!options.until.empty())
        query.until = decoding::ReadUtc(options.until);
    const OutputFormat format = options.format == "json" ? OutputFormat::Json : OutputFormat::Csv;
    RecordWriter writer(format);
    std::string buffer;
    writer.WriteHeader(buffer);
    // The CSV header loses its "\n" to take the three extra column names; JSON Lines has no
    // header.
    if (format == OutputFormat::Csv) {
        buffer.pop_back();
        buffer.append(",time_utc,heard_source,uncertain\n");
    }
    std::size_t frames = 0;
    std::string source;
    std::string row;
    decoding::TelemetryFrame values;
    archive.ForEachFrame(query, [&](const archive::StoredFrame &frame) {
        // SetSource rebuilds the record prefix, so it is called only when the source differs from
        // the previous frame's.
        if (frame.source != source) {
            source = frame.source;
            writer.SetSource(source);
        }
        // The archive's text is decoded again on every export; the frame's line number and source
        // come from the stored frame, not from the text.
        decoding::DecodeLine(frame.text, values);
        row.clear();
        // The frame number counts exported rows from 1 within this run.
        writer.WriteRecord(frame.line, ++frames, values, row);
        AppendExtras(frame, format, row);
        buffer += row;
        // The buffer goes out about every 1 MiB (1u << 20 = 1048576 bytes), so memory stays
        // bounded; returning false once the stream has failed hands ForEachFrame the write error.
        if (buffer.size() >= (1u << 20)) {
            out << buffer;
            buffer.clear();
        }
        return static_cast<bool>(out);
    });
    out << buffer;
    out.flush();
    // After the final flush a failed write at any point shows here; the status is 1 and the
    // summary is left out.
    if (!out) {
        err << kProgramName << ": standard output: write error\n";
        return 1;
    }
    if (!options.quiet)
        err << Plural(frames, "frame", "frames") << " exported\n";
    return 0;
}

std::string TimeOrDash(const std::optional<decoding::UtcMillis> &time)
{
    return time ? decoding::UtcText(*time) : "-";
}

int Stats(const archive::Archive &archive, std::ostream &out)
{
    const std::vector<archive::SatelliteStats> stats = archive.Stats();
    // The same widths are used for the header, the satellite rows and the total row, so the
    // columns line up: 10 left, 10 and 10 right, 24 left.
    out << std::left << std::setw(10) << "satellite" << std::right << std::setw(10) << "frames"
        << std::setw(10) << "timed" << "  " << std::setw(24) << std::left << "first" << "  "
        << "last" << '\n';
    std::size_t frames = 0, timed = 0;
    std::optional<decoding::UtcMillis> first, last;
    for (const archive::SatelliteStats &one : stats) {
        out << std::left << std::setw(10) << archive::SatelliteName(one.satellite) << std::right
            << std::setw(10) << one.frames << std::setw(10) << one.timed << "  " << std::left
            << std::setw(24) << TimeOrDash(one.first) << "  " << TimeOrDash(one.last) << '\n';
        frames += one.frames;
        timed += one.timed;
        // Satellites without a time are skipped, so the total shows "-" only when no satellite has
        // one.
        if (one.first && (!first || *one.first < *first))
            first = one.first;
        if (one.last && (!last || *one.last > *last))
            last = one.last;
    }
    out << std::left << std::setw(10) << "all" << std::right << std::setw(10) << frames
        << std::setw(10) << timed << "  " << std::left << std::setw(24) << TimeOrDash(first)
        << "  " << TimeOrDash(last) << '\n';
    const archive::ForwardCounts forward = archive.ForwardingCounts();
    // The forwarding line appears only when some frame has a forwarding count.
    if (forward.waiting + forward.sent + forward.rejected > 0)
        out << "forwarding: " << forward.waiting << " waiting, " << forward.sent << " sent, "
            << forward.rejected << " refused" << '\n';
    return 0;
}

int Check(const archive::Archive &archive, std::ostream &out, std::ostream &err)
{
    const std::vector<std::string> problems = archive.Check();
    // Each problem takes one line on the error stream, and any problem makes the status 1 with no
    // "sound" line.
    for (const std::string &problem : problems)
        err << kProgramName << ": " << archive.Path() << ": " << problem << '\n';
    if (!problems.empty())
        return 1;
    out << archive.Path() << ": sound, " << Plural(archive.FrameCount(), "frame", "frames") << '\n';
    return 0;
}

int Forward(archive::Archive &archive, const Options &options, const archive::HttpPost &post,
    std::ostream &err)
{
    // --all queues frames before the round, so the newly queued frames can already be sent in this
    // run.
    if (options.queueAll) {
        const std::size_t queued = archive.QueueForForwarding();
        if (!options.quiet)
            err << Plural(queued, "frame", "frames") << " queued\n";
    }
    // A post that converts to false, such as an empty function, is replaced by CurlPost.
    archive::Forwarder forwarder(archive, options.station, post ? post : archive::CurlPost());
    const archive::ForwardRound round = forwarder.RunOnce();
    const archive::ForwardCounts counts = archive.ForwardingCounts();
    // A round error is written with the URL even under --quiet.
    if (!round.error.empty())
        err << kProgramName << ": " << options.station.url << ": " << round.error << '\n';
    if (!options.quiet || round.failed > 0)
        err << Plural(round.sent, "frame", "frames") << " sent, " << round.rejected
            << " refused, " << counts.waiting << " waiting\n";
    // Only failed sends give status 1; frames the server refused do not.
    return round.failed > 0 ? 1 : 0;
}

} // namespace

int RunArchive(const std::vector<std::string> &args, std::istream &in, std::ostream &out,
    std::ostream &err, const archive::HttpPost &post)
{
    CLI::App app { "Keeps every decoded XW-2 telemetry frame in one archive across runs.",
        std::string(kProgramName) };
    app.set_version_flag("--version", std::string(kProgramName) + " " + VANTREL_VERSION);
    Options options;
    app.add_option("--db", options.db, "The archive file (default: " + archive::DefaultPath() + ")");
    app.add_flag("-q,--quiet", options.quiet, "No summary line on success; errors are still shown");
    // Exactly one subcommand must be given, so the dispatch below can fall through to forward.
    app.require_subcommand(1);

    CLI::App *add = app.add_subcommand("add",
        "Add telemetry text (with optional '# <time>' lines) or the listener's JSON Lines");
    add->add_option("FILE", options.files, "Files to add; - for standard input")->required();
    add->add_flag("--forward", options.forward,
        "Queue the new frames that have a UTC time for forwarding (see forward)");

    CLI::App *exporter = app.add_subcommand("export",
        "Write the archive's frames as vantrel-decode does, then time_utc, heard_source and "
        "uncertain, in the order they were added");
    exporter->add_option("--satellite", options.satellite, "Only XW-2A..XW-2F (or A..F, 1..6)")
        ->check(SatelliteText());
    exporter->add_option("--since", options.since, "Only frames at or after this UTC time (ISO 8601)")
        ->check(TimeText());
    exporter->add_option("--until", options.until, "Only frames before this UTC time (ISO 8601)")
        ->check(TimeText());
    exporter->add_option("--format", options.format, "csv (with a header) or json (JSON Lines)")
        ->check(CLI::IsMember({ "csv", "json" }))
        ->capture_default_str();

    CLI::App *stats = app.add_subcommand("stats", "Frames per satellite, first and last time");
    CLI::App *check = app.add_subcommand("check", "Check the archive's integrity");

    CLI::App *forward = app.add_subcommand("forward",
        "Send the queued frames to a telemetry database (SiDS form), one round; what fails "
        "waits for the next round");
    // The default URL is set before the option is added, so capture_default_str shows it in help.
    options.station.url = archive::kSatnogsTelemetryUrl;
    forward->add_option("--url", options.station.url, "Where to POST")->capture_default_str();
    forward->add_option("--call-sign", options.station.callSign, "The station's call sign")
        ->required();
    forward->add_option("--latitude", options.station.latitude, "Degrees, north positive")
        ->required()
        ->check(CLI::Range(-90.0, 90.0));
    forward->add_option("--longitude", options.station.longitude, "Degrees, east positive")
        ->required()
        ->check(CLI::Range(-180.0, 180.0));
    forward->add_option("--batch", options.station.batch, "Frames to send at most")
        ->check(CLI::Range(std::size_t { 1 }, std::size_t { 100000 }))
        ->capture_default_str();
    forward->add_flag("--all", options.queueAll,
        "First queue every frame with a UTC time that was never queued");
    // --db and --quiet may also follow the subcommand.
    for (CLI::App *sub : { add, exporter, stats, check, forward })
        sub->fallthrough();

    app.failure_message([](const CLI::App *, const CLI::Error &e) {
        return std::string(kProgramName) + ": " + e.what()
            + "\nRun with --help for more information.\n";
    });
    // CLI11's parse of a vector of strings takes the arguments in reverse order, as it consumes
    // them from the back.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        // app.exit writes help and version text to out and errors, through the failure message
        // above, to err; any nonzero status it gives is reported as 2.
        const int status = app.exit(e, out, err);
        return status == 0 ? 0 : 2;
    }

    try {
        // Only add and forward change the archive, so the other subcommands open it ReadOnly.
        const bool writes = add->parsed() || forward->parsed();
        archive::Archive archive(options.db,
            writes ? archive::Archive::Mode::Create : archive::Archive::Mode::ReadOnly);
        if (add->parsed())
            return Add(archive, options, in, err);
        if (exporter->parsed())
            return Export(archive, options, out, err);
        if (stats->parsed())
            return Stats(archive, out);
        if (check->parsed())
            return Check(archive, out, err);
        // No other subcommand was parsed, and one is required, so this is forward.
        return Forward(archive, options, post, err);
    } catch (const archive::ArchiveError &e) {
        err << kProgramName << ": " << e.what() << '\n';
        return 1;
    }
}

} // namespace cli
