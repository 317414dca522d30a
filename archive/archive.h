#pragma once

#include "decoding/heard_line.h"
#include "decoding/record_time.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Every frame ever decoded, kept in one SQLite file across runs: the window, vantrel-archive and
// vantrel-decode --archive add to it, the history chart and the exports read from it. One Archive
// is one connection: use it from one thread at a time, and give another thread (a forwarding
// timer, say) an Archive of its own on the same file. Several programs may write at once.
namespace archive {

inline constexpr int kSatelliteCount = 6; // XW-2A to XW-2F, numbered 1 to 6

// "XW-2A" for 1 ... "XW-2F" for 6; "unknown" otherwise.
std::string_view SatelliteName(int satellite);

// 1 to 6 for "XW-2A".."XW-2F", "A".."F" or "1".."6" (any case); nothing for anything else.
std::optional<int> ReadSatellite(std::string_view text);

// The satellite a record (a normalized line of 92 characters) came from: its satellite number
// field when that reads 1 to 6, else the call sign's letter (BJ1SB is 1 ... BJ1SG is 6), else 0.
int RecordSatellite(std::string_view normalized);

// The NORAD catalogue number of satellite 1..6; 0 for any other.
int NoradId(int satellite);

// The archive's file when none is named: $XDG_DATA_HOME/vantrel/frames.sqlite, or
// ~/.local/share/vantrel/frames.sqlite when XDG_DATA_HOME is unset or not absolute.
std::string DefaultPath();

// Why an archive cannot be used. what() is a whole sentence for the user, naming the file.
class ArchiveError : public std::runtime_error
{
public:
    enum class Kind {
        NotAnArchive, // not SQLite, damaged, or another program's database: left untouched
        TooNew, // written by a later Vantrel whose layout this one does not know
        CannotOpen, // missing and not to be created, or the folder cannot be made or read
        ReadOnly, // the file or its folder cannot be written
        Full, // the disk is full
        Failed, // any other failure of the database
    };
    ArchiveError(Kind kind, const std::string &message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A frame on its way in.
struct NewFrame
{
    std::string text; // the record as written or heard; normalized on the way in
    std::string source; // "pasted", a file's name, "live"
    std::optional<decoding::UtcMillis> time; // the record's start, when known
    std::vector<float> certainty; // per character, 0..1, when heard from audio; else empty
    std::size_t line = 0; // the record's line in its source, from 1; 0 when not known
    bool correction = false; // replaces the frame of the same source and time
};

// A heard record as a frame; "line" is its line in the JSON Lines input. "source" stands in when
// the heard line names none.
NewFrame FrameFromHeard(
    const decoding::HeardLine &heard, std::size_t line, std::string_view source = {});

// The frames of a telemetry text (records, with their timestamp lines) or of the listener's JSON
// Lines (told apart line by line) from "source". Lines that are not records are counted in
// "skipped" when given; held-back heard lines are not frames.
std::vector<NewFrame> FramesFromText(
    std::string_view text, std::string_view source, std::size_t *skipped = nullptr);

// FramesFromText for text that arrives in pieces of whole lines: a timestamp line at the end of
// one piece dates the first record of the next.
class FrameReader
{
public:
    explicit FrameReader(std::string source);
    // Appends the frames of "lines" (whole lines; the first is line "firstLine" of the source)
    // to "frames".
    void Read(std::string_view lines, std::size_t firstLine, std::vector<NewFrame> &frames);
    // Lines that were neither records, timestamps, heard records nor empty.
    std::size_t Skipped() const { return m_skipped; }
    const std::string &Source() const { return m_source; }

private:
    std::string m_source;
    std::optional<decoding::UtcMillis> m_pendingTime;
    std::string m_normalized;
    std::size_t m_skipped = 0;
};

struct AddOptions
{
    bool forward = false; // queue each new frame with a UTC time for the telemetry database
    // When the frames were added; 0: now.
    decoding::UtcMillis addedAt = 0;
};

struct AddResult
{
    std::size_t added = 0; // new rows
    std::size_t duplicates = 0; // already stored (the same record heard or added again)
    std::size_t rejected = 0; // not a record: wrong length or start
    std::size_t queued = 0; // put in the forwarding queue
};

struct StoredFrame
{
    std::int64_t id = 0; // grows in the order frames were added
    int satellite = 0; // 1..6; 0 when the record does not say
    std::optional<decoding::UtcMillis> time;
    decoding::UtcMillis added = 0;
    std::string source;
    std::size_t line = 0;
    std::string text; // normalized: 92 characters
    std::optional<int> uncertain; // characters below decoding::kDoubtfulCertainty, when heard
    std::vector<float> certainty; // as stored: to 1/255
};

// Which frames to read. Frames without a time fall outside any time bound.
struct FrameQuery
{
    std::optional<int> satellite;
    std::optional<decoding::UtcMillis> since; // inclusive
    std::optional<decoding::UtcMillis> until; // exclusive
};

// One channel of one satellite, a point per frame, in time order (frames without a time last,
// in the order they were added). The columns have equal length.
struct ChannelSeries
{
    std::vector<std::int64_t> id;
    std::vector<std::optional<decoding::UtcMillis>> time;
    std::vector<double> value; // as the decoder gives it: may be NaN for an unreadable field
};

struct SatelliteStats
{
    int satellite = 0;
    std::size_t frames = 0;
    std::size_t timed = 0; // frames with a UTC time
    std::optional<decoding::UtcMillis> first, last;
};

struct ForwardCounts
{
    std::size_t waiting = 0; // queued, not sent yet
    std::size_t sent = 0;
    std::size_t rejected = 0; // refused by the server (HTTP 400): never tried again
    std::optional<decoding::UtcMillis> lastSent;
    std::string lastError; // the latest failure, empty when the latest try went through
};

class Archive
{
public:
    enum class Mode {
        Create, // make the file and its folder when missing
        Existing, // the file must exist
        ReadOnly, // must exist; never written
    };

    // Opens the archive at "path" (DefaultPath() when empty), bringing an older layout up to
    // date. Throws ArchiveError; a file that is not an archive is never changed.
    explicit Archive(const std::string &path = {}, Mode mode = Mode::Create);
    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const std::string &Path() const;

    // Stores "frames" in one transaction: all or none. A frame already stored (the same
    // satellite and text within kSameRecordMillis of a stored frame with a time; without a
    // time, the same text from the same source) is counted, not stored again. Throws
    // ArchiveError; waits up to a few seconds for another program's write to finish.
    AddResult Add(const std::vector<NewFrame> &frames, const AddOptions &options = {});

    std::size_t FrameCount() const;
    std::size_t FrameCount(const FrameQuery &query) const;
    // Satellites with frames, in order of their number.
    std::vector<SatelliteStats> Stats() const;

    // Frames matching "query" in the order they were added.
    std::vector<StoredFrame> ReadFrames(const FrameQuery &query) const;
    // The same, one at a time, without holding them all; "visit" returns false to stop.
    void ForEachFrame(
        const FrameQuery &query, const std::function<bool(const StoredFrame &)> &visit) const;

    // The frame with "id"; nothing when there is none.
    std::optional<StoredFrame> ReadFrame(std::int64_t id) const;

    // Channel "channel" (0..40) of "satellite" from frames in [since, until).
    ChannelSeries ReadChannel(int satellite, int channel,
        std::optional<decoding::UtcMillis> since = {},
        std::optional<decoding::UtcMillis> until = {}) const;

    // SQLite's integrity check and the archive's own: empty when all is well, else one problem
    // a line.
    std::vector<std::string> Check() const;

    ForwardCounts ForwardingCounts() const;
    // Queues every stored frame with a UTC time in [since, until) that was never queued.
    std::size_t QueueForForwarding(std::optional<decoding::UtcMillis> since = {},
        std::optional<decoding::UtcMillis> until = {});

    // The layout this build writes (SQLite's user_version).
    static int SchemaVersion();

    struct Impl;
    Impl &Internals() const { return *m_impl; } // for the forwarder in this library

private:
    std::unique_ptr<Impl> m_impl;
};

// Two copies of one record less than this far apart in time are one frame.
inline constexpr decoding::UtcMillis kSameRecordMillis = 10 * 60 * 1000;

} // namespace archive
