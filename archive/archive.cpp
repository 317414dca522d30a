/*
 * Stores decoded telemetry records in an SQLite file and reads them back. FrameReader turns text
 * (plain records, timestamp lines and JSON heard lines) into NewFrame values. Archive::Add
 * normalizes each one, drops repeats, stores it under a source id and may queue it in the forward
 * table for sending. Opening an Archive first checks that the file belongs to this program before
 * anything is written, then switches to WAL and migrates the layout; a read-only open can fall
 * back to an immutable URI. Every write runs in a Transaction, which resets all cached prepared
 * statements at its begin, commit and rollback.
 */
#include "archive/archive.h"

#include "archive/archive_impl.h"
#include "decoding/channel_table.h"
#include "decoding/frame_decoder.h"
#include "decoding/line_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace archive {
namespace {

using decoding::UtcMillis;

// Marks the file as Vantrel's ("VTRL"), so another program's SQLite file is told apart.
constexpr std::int32_t kApplicationId = 0x5654524C;

// How long a write waits for another program's write to finish.
constexpr int kBusyMillis = 15000;

// Each step brings the layout from user_version i to i + 1, inside one transaction.
// Append new steps; never change one that has shipped.
constexpr const char *kMigrations[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE source (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE frame (
    id INTEGER PRIMARY KEY,
    satellite INTEGER NOT NULL,     -- 1..6; 0 when the record does not say
    time INTEGER,                   -- UTC milliseconds of the record's start; NULL: unknown
    added INTEGER NOT NULL,         -- UTC milliseconds
    source INTEGER NOT NULL REFERENCES source (id),
    line INTEGER NOT NULL,          -- in the source, from 1; 0: unknown
    text TEXT NOT NULL,             -- the normalized record, 92 characters
    uncertain INTEGER,              -- characters heard with doubt; NULL: not heard from audio
    certainty BLOB,                 -- a byte per character, certainty * 255; NULL: not heard
    hash INTEGER NOT NULL           -- of the text (FNV-1a, 32 bits), to find the same record
);
-- Reads by satellite and time, and finds a timed record heard again among the few frames of
-- its satellite within minutes; frames come mostly in time order, so it grows at its end.
CREATE INDEX frame_by_time ON frame (satellite, time, hash);
-- Untimed frames are found again by their text alone.
CREATE INDEX frame_untimed ON frame (hash) WHERE time IS NULL;
CREATE TABLE forward (
    frame INTEGER PRIMARY KEY REFERENCES frame (id) ON DELETE CASCADE,
    queued INTEGER NOT NULL,        -- UTC milliseconds
    attempts INTEGER NOT NULL DEFAULT 0,
    next_try INTEGER NOT NULL DEFAULT 0, -- not before; also holds a forwarder's claim
    sent INTEGER,                   -- UTC milliseconds of the server's yes
    rejected INTEGER,               -- UTC milliseconds of the server's no (HTTP 400)
    error TEXT                      -- the latest failure
);
CREATE INDEX forward_waiting ON forward (next_try) WHERE sent IS NULL AND rejected IS NULL;
)sql",
};
// Equals the number of migration steps, so appending a step raises the target user_version by one;
// Migrate runs the steps from the file's version up to this.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

// Wall-clock milliseconds since the Unix epoch, used for the added and queued stamps; system_clock
// may jump, so these are not guaranteed to increase.
UtcMillis Now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// FNV-1a over the bytes. The result is reinterpreted as a signed 32-bit value and widened, so
// stored hashes stay in [-2^31, 2^31) and the same text always gives the same column value.
// Different texts can collide, so every lookup by hash also compares the text.
std::int64_t TextHash(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    // Changing this conversion would make new hashes stop matching those already stored, and
    // repeats would no longer be found.
    return static_cast<std::int32_t>(hash);
}

// Clamps each certainty to [0, 1], scales it to 0..255 and rounds it, one byte per character; for
// example, 0.5 gives 127.5, which rounds to 128.
std::string Quantized(const std::vector<float> &certainty)
{
    std::string bytes(certainty.size(), '\0');
    for (std::size_t i = 0; i < certainty.size(); ++i)
        bytes[i] = static_cast<char>(
            static_cast<unsigned char>(std::lround(std::clamp(certainty[i], 0.0f, 1.0f) * 255.0f)));
    return bytes;
}

// Inverse of Quantized up to rounding: byte 128 comes back as about 0.502. An empty input gives an
// empty vector.
std::vector<float> Unquantized(std::string_view bytes)
{
    std::vector<float> certainty(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        certainty[i] = static_cast<float>(static_cast<unsigned char>(bytes[i])) / 255.0f;
    return certainty;
}

// Adds only the conditions that are set, each with a fixed parameter number (?1 satellite, ?2
// since, ?3 until), so BindQuery binds the same slots whatever is present; with only since set the
// result is " WHERE time >= ?2". The prefix qualifies columns when a join makes them ambiguous.
// Rows with NULL time never match a time bound.
std::string WhereClause(const FrameQuery &query, const char *prefix = "")
{
    std::string where;
    const auto add = [&](const std::string &condition) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
    };
    const std::string p = prefix;
    if (query.satellite)
        add(p + "satellite = ?1");
    if (query.since)
        add(p + "time >= ?2");
    if (query.until)
        add(p + "time < ?3");
    return where;
}

// Binds only the fields that WhereClause turned into conditions, so no parameter that the clause
// leaves out is ever bound.
void BindQuery(Statement &statement, const FrameQuery &query)
{
    if (query.satellite)
        statement.Bind(1, std::int64_t { *query.satellite });
    if (query.since)
        statement.Bind(2, *query.since);
    if (query.until)
        statement.Bind(3, *query.until);
}

} // namespace

// Numbers 1..kSatelliteCount index the table; 0 and anything out of range give "unknown".
std::string_view SatelliteName(int satellite)
{
    static constexpr std::string_view kNames[] = { "XW-2A", "XW-2B", "XW-2C", "XW-2D", "XW-2E",
        "XW-2F" };
    return satellite >= 1 && satellite <= kSatelliteCount
        ? kNames[static_cast<std::size_t>(satellite - 1)]
        : std::string_view("unknown");
}

// Case-insensitive; accepts the full designation or just its last letter or digit: "xw-2c" becomes
// "C" and then 3, and "4" gives 4. "XW-2" alone leaves nothing, and "XW-2G" or "7" are out of
// range, so each of these gives nullopt.
std::optional<int> ReadSatellite(std::string_view text)
{
    std::string upper;
    for (const char c : text)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (upper.starts_with("XW-2"))
        upper.erase(0, 4);
    if (upper.size() != 1)
        return std::nullopt;
    if (upper[0] >= 'A' && upper[0] <= 'F')
        return upper[0] - 'A' + 1;
    if (upper[0] >= '1' && upper[0] <= '6')
        return upper[0] - '0';
    return std::nullopt;
}

// Prefers the satellite channel decoded from a full-length record, taking it only when it is a
// whole number in 1..kSatelliteCount (2.5 or 0 are refused). Otherwise it falls back to the fifth
// character of the callsign, so 'D' gives 3. It returns 0 when neither works, which the schema
// stores as "the record does not say".
int RecordSatellite(std::string_view normalized)
{
    if (normalized.size() == static_cast<std::size_t>(decoding::kLineLength)) {
        const double number = decoding::DecodeChannel(
            decoding::kChannels[decoding::kSatelliteChannel], normalized);
        if (number >= 1 && number <= kSatelliteCount && number == std::trunc(number))
            return static_cast<int>(number);
    }
    // BJ1SB is XW-2A ... BJ1SG is XW-2F.
    if (normalized.size() >= 5 && normalized[4] >= 'B' && normalized[4] <= 'G')
        return normalized[4] - 'B' + 1;
    return 0;
}

// Returns 0 for satellite 0 or one out of range; Add treats 0 as "do not queue for forwarding".
int NoradId(int satellite)
{
    static constexpr int kIds[] = { 40903, 40911, 40906, 40907, 40909, 40910 };
    return satellite >= 1 && satellite <= kSatelliteCount
        ? kIds[static_cast<std::size_t>(satellite - 1)]
        : 0;
}

// XDG_DATA_HOME is used only when it is absolute; otherwise HOME/.local/share; with neither, the
// current folder. The program's folder and file name are appended to whichever is chosen.
std::string DefaultPath()
{
    std::filesystem::path data;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
        data = xdg;
    else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        data = std::filesystem::path(home) / ".local" / "share";
    else
        data = ".";
    return (data / "vantrel" / "frames.sqlite").string();
}

// A source named in the heard line wins over the reader's own. Certainty and the correction flag
// are carried along, so Add can store per-character certainty and replace an earlier reading of
// the same record.
NewFrame FrameFromHeard(const decoding::HeardLine &heard, std::size_t line, std::string_view source)
{
    NewFrame frame;
    frame.text = heard.text;
    frame.source = !heard.source.empty() ? heard.source : std::string(source);
    frame.time = heard.startUtc;
    frame.certainty = heard.certainty;
    frame.line = line;
    frame.correction = heard.correction;
    return frame;
}

std::vector<NewFrame> FramesFromText(
    std::string_view text, std::string_view source, std::size_t *skipped)
{
    FrameReader reader { std::string(source) };
    std::vector<NewFrame> frames;
    reader.Read(text, 1, frames);
    if (skipped != nullptr)
        *skipped = reader.Skipped();
    return frames;
}

// The normalized buffer is reused for every line, so its capacity is reserved once.
FrameReader::FrameReader(std::string source)
    : m_source(std::move(source))
{
    m_normalized.reserve(decoding::kKeptCharacters);
}

// The pending time and skipped count persist across calls, so text may come in chunks, with
// firstLine continuing the numbering. A chunk must end at a line boundary, because its last piece
// is read as a whole line. A timestamp line applies only to the next accepted plain record; JSON
// lines carry their own time and leave a pending one in place.
void FrameReader::Read(std::string_view text, std::size_t firstLine, std::vector<NewFrame> &frames)
{
    // Incremented before each line is used, so with firstLine 1 the first line is numbered 1.
    std::size_t lineNumber = firstLine - 1;
    // Lines end at LF, a CR before it dropped, as the command-line decoder reads them.
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A last line without LF is still read; a trailing LF adds no empty line, because the loop
        // stops once start reaches the end.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (const std::optional<UtcMillis> time = decoding::ReadTimestampLine(line)) {
            m_pendingTime = time;
            continue;
        }
        // Only spaces may come before the brace; a line indented with a tab goes on to
        // NormalizeLine instead.
        const std::size_t brace = line.find_first_not_of(' ');
        if (brace != std::string_view::npos && line[brace] == '{') {
            const std::optional<decoding::HeardLine> heard = decoding::ReadHeardJson(line);
            // Unparsable JSON and lines marked held back both count as skipped, not as frames.
            if (!heard || heard->heldBack) {
                ++m_skipped;
                continue;
            }
            frames.push_back(FrameFromHeard(*heard, lineNumber, m_source));
            continue;
        }
        std::size_t length = 0;
        const decoding::LineVerdict verdict = decoding::NormalizeLine(line, m_normalized, length);
        // Blank lines are neither frames nor skipped.
        if (verdict == decoding::LineVerdict::Empty)
            continue;
        if (verdict != decoding::LineVerdict::Accepted) {
            ++m_skipped;
            continue;
        }
        NewFrame frame;
        // Copied because m_normalized is overwritten by the next line.
        frame.text = m_normalized;
        frame.source = m_source;
        frame.time = m_pendingTime;
        frame.line = lineNumber;
        frames.push_back(std::move(frame));
        // Cleared so that one timestamp line times at most one record.
        m_pendingTime.reset();
    }
}

// ---------------------------------------------------------------------------------------------

Archive::Impl::~Impl()
{
    // The statement cache is emptied before the connection it belongs to is closed.
    statements.clear();
    sqlite3_close_v2(db);
}

ArchiveError Archive::Impl::Error(int code, std::string_view doing) const
{
    return ErrorFor(db, code, path, doing);
}

// sqlite3_exec runs every statement in the text, which the migration scripts need. Its own message
// is freed and dropped; the thrown error is built from the code by Error.
void Archive::Impl::Exec(const char *sql, std::string_view doing)
{
    char *message = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    if (code != SQLITE_OK)
        throw Error(code, doing);
}

// The cache is keyed by SQL text, and a hit is reset so that it can step again. Two calls with the
// same text return the same object, so a caller must finish with one before asking for the same
// SQL elsewhere.
Statement &Archive::Impl::Prepared(std::string_view sql)
{
    const auto it = statements.find(sql);
    if (it != statements.end()) {
        it->second.Reset();
        return it->second;
    }
    return statements.emplace(std::string(sql), Statement(db, path, sql)).first->second;
}

// Resets every cached statement so that none keeps an unfinished read open across BEGIN, COMMIT or
// ROLLBACK.
void Archive::Impl::ResetAll()
{
    for (auto &[sql, statement] : statements)
        sqlite3_reset(statement.Get());
}

Transaction::Transaction(Archive::Impl &impl, std::string_view doing)
    : m_impl(impl)
    , m_doing(doing)
{
    m_impl.ResetAll();
    // IMMEDIATE takes the write lock at once, so waiting for another writer goes through the
    // busy timeout instead of failing when a read would turn into a write.
    m_impl.Exec("BEGIN IMMEDIATE", m_doing);
}

// Rolls back whenever Commit did not finish, including when COMMIT itself threw. Errors here are
// ignored because a destructor must not throw.
Transaction::~Transaction()
{
    m_impl.ResetAll();
    if (!m_done)
        sqlite3_exec(m_impl.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// m_done is set only after COMMIT succeeds, so a failed commit is still rolled back by the
// destructor.
void Transaction::Commit()
{
    m_impl.ResetAll();
    m_impl.Exec("COMMIT", m_doing);
    m_done = true;
}

namespace {

// Reads the file's layout number; anything other than a row is thrown as an error.
int UserVersion(Archive::Impl &impl)
{
    Statement version(impl.db, impl.path, "PRAGMA user_version");
    const int code = version.Step();
    if (code != SQLITE_ROW)
        throw impl.Error(code, "cannot read the archive");
    return static_cast<int>(version.Int(0));
}

// Refuses a file from a later layout before any migration step can alter it.
void CheckNotTooNew(const Archive::Impl &impl, int version)
{
    if (version > kSchemaVersion)
        throw ArchiveError(ArchiveError::Kind::TooNew,
            impl.path + ": written by a later Vantrel (layout " + std::to_string(version)
                + ", this one knows up to " + std::to_string(kSchemaVersion)
                + "); the file is left as it is");
}

// Checks twice. The first read needs no lock and returns at once in the usual up-to-date case;
// after BEGIN IMMEDIATE the version is read again. From 0 with one step, step 0 runs, then
// application_id and user_version = 1 are set and committed. If any step throws, the Transaction
// rolls back and the file keeps its old layout.
void Migrate(Archive::Impl &impl)
{
    int current = UserVersion(impl);
    CheckNotTooNew(impl, current);
    if (current == kSchemaVersion)
        return;
    constexpr std::string_view kDoing = "cannot set up the archive";
    Transaction transaction(impl, kDoing);
    // Another program may have set it up while this one waited for the lock.
    current = UserVersion(impl);
    CheckNotTooNew(impl, current);
    if (current == kSchemaVersion)
        return;
    for (int step = current; step < kSchemaVersion; ++step)
        impl.Exec(kMigrations[step], kDoing);
    // Stamped here so that CheckOwnership accepts the file on later opens.
    impl.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str(), kDoing);
    impl.Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str(), kDoing);
    transaction.Commit();
}

// Reads before anything is written: another program's database or a damaged file must not be
// touched, not even by switching its journal mode.
void CheckOwnership(Archive::Impl &impl)
{
    // A new file reads as application id 0, version 0 and no schema objects, so it counts as empty
    // and passes. Any other file must carry kApplicationId, including one with tables but an id of
    // 0.
    Statement ids(impl.db, impl.path,
        "SELECT (SELECT application_id FROM pragma_application_id),"
        " (SELECT user_version FROM pragma_user_version),"
        " (SELECT count(*) FROM sqlite_schema)");
    const int code = ids.Step();
    if (code != SQLITE_ROW)
        throw impl.Error(code, "cannot read the archive");
    const std::int64_t application = ids.Int(0);
    const std::int64_t version = ids.Int(1);
    const std::int64_t objects = ids.Int(2);
    const bool empty = application == 0 && version == 0 && objects == 0;
    if (!empty && application != kApplicationId)
        throw ArchiveError(ArchiveError::Kind::NotAnArchive,
            impl.path + ": another program's database, not a Vantrel archive; the file is left as it is");
}

// Builds a file: URI from the absolute path, escaping only %, ? and #, which would otherwise read
// as an escape, the query or a fragment ("a#b" becomes "a%23b"). immutable=1 has SQLite treat the
// file as unchanging, so it takes no locks and needs no shared-memory file.
std::string ImmutableUri(const std::string &path)
{
    std::string uri = "file:";
    for (const char c : std::filesystem::absolute(path).string()) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri.push_back('%');
            uri.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
            uri.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
        } else {
            uri.push_back(c);
        }
    }
    return uri + "?immutable=1";
}

} // namespace

// Opening order: resolve the path, check that it exists as the mode requires, make sure a new
// file's folder can be written, open, confirm ownership, then migrate in a write mode or check the
// layout in read-only mode. Each failure throws an ArchiveError whose kind tells the caller why.
Archive::Archive(const std::string &path, Mode mode)
    : m_impl(std::make_unique<Impl>())
{
    Impl &impl = *m_impl;
    // An empty path selects DefaultPath.
    impl.path = path.empty() ? DefaultPath() : path;
    namespace fs = std::filesystem;
    std::error_code error;
    // The error_code overloads never throw: a failed check, such as a folder that cannot be
    // searched, reads as false.
    const bool exists = fs::exists(impl.path, error);
    if (!exists && mode != Mode::Create)
        throw ArchiveError(ArchiveError::Kind::CannotOpen, impl.path + ": no such archive");
    if (exists && fs::is_directory(impl.path, error))
        throw ArchiveError(ArchiveError::Kind::CannotOpen, impl.path + ": is a folder, not an archive");
    if (!exists) {
        const fs::path folder = fs::path(impl.path).parent_path();
        // Checked before SQLite tries to create the file, so an unwritable folder is reported as
        // ReadOnly rather than as a generic open failure.
        if (fs::is_directory(folder.empty() ? fs::path(".") : folder, error)
            && access((folder.empty() ? "." : folder.c_str()), W_OK) != 0)
            throw ArchiveError(ArchiveError::Kind::ReadOnly,
                impl.path + ": cannot create the archive: its folder cannot be written");
        // Missing parent folders are created; a permission or read-only file system error maps to
        // ReadOnly, anything else to CannotOpen.
        if (!folder.empty() && !fs::exists(folder, error)) {
            fs::create_directories(folder, error);
            if (error)
                throw ArchiveError(error == std::errc::permission_denied
                            || error == std::errc::read_only_file_system
                        ? ArchiveError::Kind::ReadOnly
                        : ArchiveError::Kind::CannotOpen,
                    impl.path + ": cannot make its folder (" + error.message() + ")");
        }
    }
    // ReadOnly opens read-only; ReadWrite needs an existing file; only Create may make one.
    // NOMUTEX means the connection must not be used by two threads at once.
    const int flags = (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY
                              : SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0))
        | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(impl.path.c_str(), &impl.db, flags, nullptr);
    if (code != SQLITE_OK) {
        const ArchiveError failure = impl.Error(code, "cannot open the archive");
        // A failed creation caused by permissions or a read-only file system is reported as
        // ReadOnly.
        if (!exists && (errno == EACCES || errno == EROFS))
            throw ArchiveError(ArchiveError::Kind::ReadOnly,
                impl.path + ": cannot create the archive: its folder cannot be written");
        throw failure;
    }
    // Extended codes let ErrorFor tell finer causes apart.
    sqlite3_extended_result_codes(impl.db, 1);
    // Waits up to kBusyMillis for another program's lock before a statement fails as busy.
    sqlite3_busy_timeout(impl.db, kBusyMillis);
    try {
        CheckOwnership(impl);
    } catch (const ArchiveError &e) {
        // Reading an archive kept in WAL mode needs its shared-memory file, which a read-only
        // folder (a copy on a read-only disk, another user's folder) cannot hold: read it as a
        // file nobody changes instead.
        if (mode != Mode::ReadOnly
            || (e.kind() != ArchiveError::Kind::CannotOpen
                && e.kind() != ArchiveError::Kind::ReadOnly))
            throw;
        // Reached only in ReadOnly mode after a CannotOpen or ReadOnly failure; the file is
        // reopened as immutable and its ownership checked again on the new connection.
        sqlite3_close_v2(impl.db);
        impl.db = nullptr;
        code = sqlite3_open_v2(ImmutableUri(impl.path).c_str(), &impl.db,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
        if (code != SQLITE_OK)
            throw impl.Error(code, "cannot open the archive");
        sqlite3_extended_result_codes(impl.db, 1);
        CheckOwnership(impl);
    }
    if (mode != Mode::ReadOnly) {
        if (sqlite3_db_readonly(impl.db, "main") == 1)
            throw ArchiveError(ArchiveError::Kind::ReadOnly,
                impl.path + ": the archive cannot be written (the file is read-only)");
        // WAL: readers never wait for a writer, and a killed writer loses only what it had not
        // committed. NORMAL syncs at checkpoints, which keeps every commit safe from a crash of
        // the program (a power cut may lose the latest ones).
        Statement journal(impl.db, impl.path, "PRAGMA journal_mode = WAL");
        code = journal.Step();
        if (code != SQLITE_ROW)
            throw impl.Error(code, "cannot open the archive");
        journal = Statement();
        impl.Exec("PRAGMA synchronous = NORMAL", "cannot open the archive");
        // Foreign keys are per connection. Turning them on makes deleting a frame (a correction in
        // Add) also delete its forward row through ON DELETE CASCADE.
        impl.Exec("PRAGMA foreign_keys = ON", "cannot open the archive");
        Migrate(impl);
    } else {
        const int current = UserVersion(impl);
        CheckNotTooNew(impl, current);
        // A read-only connection cannot migrate, so an older layout is refused instead of being
        // read with the wrong expectations.
        if (current < kSchemaVersion)
            throw ArchiveError(ArchiveError::Kind::ReadOnly,
                impl.path + ": an older archive that must be brought up to date, which needs writing");
    }
    // A negative cache_size is in KiB: -32768 gives a page cache of 32 MiB.
    impl.Exec("PRAGMA cache_size = -32768", "cannot open the archive");
    // Reads straight from the mapped file: a channel over the whole archive touches most of
    // its pages, more than any page cache holds, and copying each in would double the time.
    impl.Exec("PRAGMA mmap_size = 4294967296", "cannot open the archive");
}

Archive::~Archive() = default;

const std::string &Archive::Path() const
{
    return m_impl->path;
}

int Archive::SchemaVersion()
{
    return kSchemaVersion;
}

// Looks in the per-transaction cache first, then SELECTs, and INSERTs only when the name is
// absent, taking the new rowid. Because of the lookup and UNIQUE, the same name always maps to one
// id. Add clears the cache at the start of each transaction.
std::int64_t Archive::Impl::SourceId(std::string_view name)
{
    const auto cached = sourceIds.find(std::string(name));
    if (cached != sourceIds.end())
        return cached->second;
    Statement &find = Prepared("SELECT id FROM source WHERE name = ?1");
    find.Bind(1, name);
    int code = find.Step();
    std::int64_t id = 0;
    if (code == SQLITE_ROW) {
        id = find.Int(0);
    } else if (code == SQLITE_DONE) {
        Statement &insert = Prepared("INSERT INTO source (name) VALUES (?1)");
        insert.Bind(1, name);
        code = insert.Step();
        if (code != SQLITE_DONE)
            throw Error(code, "cannot add frames");
        id = sqlite3_last_insert_rowid(db);
    } else {
        throw Error(code, "cannot add frames");
    }
    sourceIds.emplace(std::string(name), id);
    return id;
}

// Handles the whole batch in one transaction: it normalizes each text, derives satellite and hash,
// resolves the source, may delete superseded readings, skips repeats, inserts and may queue. Any
// throw rolls everything back. An empty batch returns zero counts without opening a transaction,
// and addedAt 0 means now.
AddResult Archive::Add(const std::vector<NewFrame> &frames, const AddOptions &options)
{
    Impl &impl = *m_impl;
    AddResult result;
    if (frames.empty())
        return result;
    const UtcMillis added = options.addedAt != 0 ? options.addedAt : Now();
    constexpr std::string_view kDoing = "cannot add frames";
    Transaction transaction(impl, kDoing);
    // Source ids learned in a transaction that rolls back must not outlive it.
    impl.sourceIds.clear();
    std::string normalized;
    normalized.reserve(decoding::kKeptCharacters);
    std::string certainty;
    for (const NewFrame &frame : frames) {
        std::size_t length = 0;
        // Text is normalized again here, so callers may pass raw lines; a frame that normalizes to
        // anything but Accepted only raises the rejected count.
        if (decoding::NormalizeLine(frame.text, normalized, length)
            != decoding::LineVerdict::Accepted) {
            ++result.rejected;
            continue;
        }
        const int satellite = RecordSatellite(normalized);
        const std::int64_t hash = TextHash(normalized);
        const std::int64_t source = impl.SourceId(frame.source);
        // A corrected reading deletes the same source's frames at exactly this time whose text
        // differs, unless they have been sent. Rejected and unsent queue rows go with them through
        // the cascade; a frame with identical text stays and is then found as a repeat.
        if (frame.correction && frame.time) {
            // A new reading of a record replaces the earlier one, unless that went out already.
            Statement &remove = impl.Prepared(
                "DELETE FROM frame WHERE source = ?1 AND time = ?2 AND text <> ?3"
                " AND id NOT IN (SELECT frame FROM forward WHERE sent IS NOT NULL)");
            remove.Bind(1, source);
            remove.Bind(2, *frame.time);
            remove.Bind(3, std::string_view(normalized));
            if (const int code = remove.Step(); code != SQLITE_DONE)
                throw impl.Error(code, kDoing);
        }
        // Timed: the same satellite, any source, time within ±kSameRecordMillis, equal hash and
        // equal text. Untimed: equal text from the same source with a NULL time. The hash narrows
        // the search by index and the text comparison guards against collisions. Parameter numbers
        // are shared so that bindings 1 and 5 serve both forms.
        Statement &same = frame.time
            ? impl.Prepared("SELECT 1 FROM frame WHERE satellite = ?4 AND time BETWEEN ?2 AND ?3"
                            " AND hash = ?1 AND text = ?5 LIMIT 1")
            : impl.Prepared("SELECT 1 FROM frame WHERE hash = ?1 AND time IS NULL"
                            " AND source = ?6 AND text = ?5 LIMIT 1");
        same.Bind(1, hash);
        if (frame.time) {
            same.Bind(2, *frame.time - kSameRecordMillis);
            same.Bind(3, *frame.time + kSameRecordMillis);
            same.Bind(4, std::int64_t { satellite });
        } else {
            same.Bind(6, source);
        }
        same.Bind(5, std::string_view(normalized));
        const int found = same.Step();
        if (found == SQLITE_ROW) {
            ++result.duplicates;
            continue;
        }
        if (found != SQLITE_DONE)
            throw impl.Error(found, kDoing);
        Statement &insert = impl.Prepared(
            "INSERT INTO frame (satellite, time, added, source, line, text, uncertain, certainty,"
            " hash) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        insert.Bind(1, std::int64_t { satellite });
        insert.Bind(2, frame.time);
        insert.Bind(3, added);
        insert.Bind(4, source);
        insert.Bind(5, static_cast<std::int64_t>(frame.line));
        insert.Bind(6, std::string_view(normalized));
        if (!frame.certainty.empty()) {
            certainty = Quantized(frame.certainty);
            // The blob is padded with 255 (fully certain) or cut to the text length, so it always
            // matches the text as Check requires; 90 values for 92 characters gain two 255 bytes.
            certainty.resize(normalized.size(), static_cast<char>(255));
            // Counts doubt from the quantized bytes, so the stored count agrees with the stored
            // blob.
            insert.Bind(7,
                static_cast<std::int64_t>(std::count_if(certainty.begin(), certainty.end(),
                    [](char c) {
                        return static_cast<float>(static_cast<unsigned char>(c)) / 255.0f
                            < decoding::kDoubtfulCertainty;
                    })));
            insert.BindBlob(8, certainty.data(), certainty.size());
        }
        insert.Bind(9, hash);
        if (const int code = insert.Step(); code != SQLITE_DONE)
            throw impl.Error(code, kDoing);
        ++result.added;
        // Queued only when forwarding is asked for, the frame is timed and the satellite is known.
        // last_insert_rowid is read right after the frame insert, so it is this frame's id.
        if (options.forward && frame.time && NoradId(satellite) != 0) {
            Statement &queue
                = impl.Prepared("INSERT OR IGNORE INTO forward (frame, queued) VALUES (?1, ?2)");
            queue.Bind(1, sqlite3_last_insert_rowid(impl.db));
            queue.Bind(2, added);
            if (const int code = queue.Step(); code != SQLITE_DONE)
                throw impl.Error(code, kDoing);
            ++result.queued;
        }
    }
    transaction.Commit();
    return result;
}

// Binds the query only when one is given; the SQL must use the WhereClause parameter numbers.
std::int64_t Archive::Impl::Count(std::string_view sql, const FrameQuery *query)
{
    const ReadDone done(*this);
    Statement &count = Prepared(sql);
    if (query != nullptr)
        BindQuery(count, *query);
    const int code = count.Step();
    if (code != SQLITE_ROW)
        throw Error(code, "cannot read the archive");
    return count.Int(0);
}

std::size_t Archive::FrameCount() const
{
    return static_cast<std::size_t>(m_impl->Count("SELECT count(*) FROM frame", nullptr));
}

// Each combination of set fields yields different SQL, so each is cached as a separate statement.
std::size_t Archive::FrameCount(const FrameQuery &query) const
{
    return static_cast<std::size_t>(
        m_impl->Count("SELECT count(*) FROM frame" + WhereClause(query), &query));
}

// Covers satellites 0..kSatelliteCount and keeps only those with frames. The bound on time
// excludes NULL times, which sort first in the index, so the timed count and min(time) read a
// range that starts past them.
std::vector<SatelliteStats> Archive::Stats() const
{
    std::vector<SatelliteStats> stats;
    const ReadDone done(*m_impl);
    // Per satellite, so each figure is a range or a single step in frame_by_time: a tenth of
    // the time of one pass over the whole index.
    Statement &read = m_impl->Prepared(
        "SELECT (SELECT count(*) FROM frame WHERE satellite = ?1),"
        " (SELECT count(*) FROM frame WHERE satellite = ?1 AND time > -9223372036854775807),"
        " (SELECT min(time) FROM frame WHERE satellite = ?1 AND time > -9223372036854775807),"
        " (SELECT max(time) FROM frame WHERE satellite = ?1)");
    for (int satellite = 0; satellite <= kSatelliteCount; ++satellite) {
        // Prepared reset the statement only once, so every later round must reset it again before
        // stepping.
        read.Reset();
        read.Bind(1, std::int64_t { satellite });
        const int code = read.Step();
        if (code != SQLITE_ROW)
            throw m_impl->Error(code, "cannot read the archive");
        SatelliteStats one;
        one.satellite = satellite;
        one.frames = static_cast<std::size_t>(read.Int(0));
        one.timed = static_cast<std::size_t>(read.Int(1));
        one.first = read.OptionalInt(2);
        one.last = read.OptionalInt(3);
        if (one.frames > 0)
            stats.push_back(one);
    }
    return stats;
}

// ResetAll and Prepared affect only cached statements, so this private one survives whatever visit
// calls. Rows come in id order; visit returns false to stop early. A single StoredFrame is reused
// for every row, so visit must copy anything it keeps.
void Archive::ForEachFrame(
    const FrameQuery &query, const std::function<bool(const StoredFrame &)> &visit) const
{
    // A statement of its own: "visit" may read the archive again.
    Statement read(m_impl->db, m_impl->path,
        "SELECT frame.id, satellite, time, added, source.name, line, text, uncertain, certainty"
        " FROM frame JOIN source ON source.id = frame.source"
            + WhereClause(query, "frame.") + " ORDER BY frame.id");
    BindQuery(read, query);
    int code;
    StoredFrame frame;
    while ((code = read.Step()) == SQLITE_ROW) {
        frame.id = read.Int(0);
        frame.satellite = static_cast<int>(read.Int(1));
        frame.time = read.OptionalInt(2);
        frame.added = read.Int(3);
        frame.source = read.Text(4);
        frame.line = static_cast<std::size_t>(read.Int(5));
        frame.text = read.Text(6);
        const std::optional<std::int64_t> uncertain = read.OptionalInt(7);
        frame.uncertain = uncertain ? std::optional<int>(static_cast<int>(*uncertain)) : std::nullopt;
        frame.certainty = Unquantized(read.Blob(8));
        if (!visit(frame))
            return;
    }
    if (code != SQLITE_DONE)
        throw m_impl->Error(code, "cannot read the archive");
}

// Gathers every matching frame in memory; ForEachFrame suits large ranges better.
std::vector<StoredFrame> Archive::ReadFrames(const FrameQuery &query) const
{
    std::vector<StoredFrame> frames;
    ForEachFrame(query, [&](const StoredFrame &frame) {
        frames.push_back(frame);
        return true;
    });
    return frames;
}

// Returns nullopt when no frame has this id.
std::optional<StoredFrame> Archive::ReadFrame(std::int64_t id) const
{
    const ReadDone done(*m_impl);
    Statement &read = m_impl->Prepared(
        "SELECT satellite, time, added, source.name, line, text, uncertain, certainty"
        " FROM frame JOIN source ON source.id = frame.source WHERE frame.id = ?1");
    read.Bind(1, id);
    const int code = read.Step();
    if (code == SQLITE_DONE)
        return std::nullopt;
    if (code != SQLITE_ROW)
        throw m_impl->Error(code, "cannot read the archive");
    StoredFrame frame;
    frame.id = id;
    frame.satellite = static_cast<int>(read.Int(0));
    frame.time = read.OptionalInt(1);
    frame.added = read.Int(2);
    frame.source = read.Text(3);
    frame.line = static_cast<std::size_t>(read.Int(4));
    frame.text = read.Text(5);
    const std::optional<std::int64_t> uncertain = read.OptionalInt(6);
    frame.uncertain = uncertain ? std::optional<int>(static_cast<int>(*uncertain)) : std::nullopt;
    frame.certainty = Unquantized(read.Blob(7));
    return frame;
}

// Returns three parallel vectors (id, time, decoded value), empty for a channel number out of
// range. Without a range, timed frames come in time order followed by untimed frames in id order.
// With a range, untimed frames never appear, because a NULL time matches no bound.
ChannelSeries Archive::ReadChannel(int satellite, int channel, std::optional<UtcMillis> since,
    std::optional<UtcMillis> until) const
{
    ChannelSeries series;
    const ReadDone done(*m_impl);
    if (channel < 0 || channel >= decoding::kChannelCount)
        return series;
    const decoding::Channel &which = decoding::kChannels[static_cast<std::size_t>(channel)];
    FrameQuery query;
    query.satellite = satellite;
    query.since = since;
    query.until = until;
    // Frames without a time come last (NULL sorts first in SQLite, so they are read apart).
    const std::string timed = "SELECT id, time, text FROM frame" + WhereClause(query)
        + (since || until ? "" : " AND time IS NOT NULL") + " ORDER BY satellite, time";
    const auto readAll = [&](Statement &read) {
        BindQuery(read, query);
        int code;
        while ((code = read.Step()) == SQLITE_ROW) {
            series.id.push_back(read.Int(0));
            series.time.push_back(read.OptionalInt(1));
            series.value.push_back(decoding::DecodeChannel(which, read.Text(2)));
        }
        if (code != SQLITE_DONE)
            throw m_impl->Error(code, "cannot read the archive");
    };
    readAll(m_impl->Prepared(timed));
    if (!since && !until)
        readAll(m_impl->Prepared(
            "SELECT id, time, text FROM frame WHERE satellite = ?1 AND time IS NULL ORDER BY id"));
    return series;
}

// Collects integrity_check lines other than "ok", foreign-key violations and up to 100 frames that
// break the rules Add keeps. An empty list means none was found. A failed integrity check becomes
// a problem line rather than a throw.
std::vector<std::string> Archive::Check() const
{
    std::vector<std::string> problems;
    Statement check(m_impl->db, m_impl->path, "PRAGMA integrity_check");
    int code;
    while ((code = check.Step()) == SQLITE_ROW) {
        const std::string_view line = check.Text(0);
        if (line != "ok")
            problems.emplace_back(line);
    }
    if (code != SQLITE_DONE)
        problems.push_back(m_impl->Error(code, "cannot check the archive").what());
    Statement keys(m_impl->db, m_impl->path, "PRAGMA foreign_key_check");
    while ((code = keys.Step()) == SQLITE_ROW)
        problems.push_back("row " + std::to_string(keys.Int(1)) + " of " + std::string(keys.Text(0))
            + " refers to a missing row of " + std::string(keys.Text(2)));
    // The archive's own rules: what Add writes.
    Statement rules(m_impl->db, m_impl->path,
        "SELECT id, satellite, length(text), substr(text, 1, 4), length(certainty) FROM frame"
        " WHERE satellite NOT BETWEEN 0 AND 6 OR length(text) <> 92 OR substr(text, 1, 4) <> 'BJ1S'"
        " OR (certainty IS NOT NULL AND length(certainty) <> length(text)) LIMIT 100");
    while ((code = rules.Step()) == SQLITE_ROW)
        problems.push_back("frame " + std::to_string(rules.Int(0)) + " is not a record as stored");
    return problems;
}

// Waiting means neither sent nor rejected; lastSent is the newest server acceptance. lastError
// comes from the unsent row with the most attempts, and among ties from the highest frame id.
ForwardCounts Archive::ForwardingCounts() const
{
    ForwardCounts counts;
    const ReadDone done(*m_impl);
    Statement &read = m_impl->Prepared(
        "SELECT count(*) FILTER (WHERE sent IS NULL AND rejected IS NULL),"
        " count(sent), count(rejected), max(sent) FROM forward");
    int code = read.Step();
    if (code != SQLITE_ROW)
        throw m_impl->Error(code, "cannot read the archive");
    counts.waiting = static_cast<std::size_t>(read.Int(0));
    counts.sent = static_cast<std::size_t>(read.Int(1));
    counts.rejected = static_cast<std::size_t>(read.Int(2));
    counts.lastSent = read.OptionalInt(3);
    Statement &error = m_impl->Prepared(
        "SELECT error FROM forward WHERE error IS NOT NULL AND sent IS NULL"
        " ORDER BY attempts DESC, frame DESC LIMIT 1");
    if (error.Step() == SQLITE_ROW)
        counts.lastError = error.Text(0);
    return counts;
}

// Queues every timed frame of satellites 1..6 within the optional range, where an unbound or empty
// end is open. OR IGNORE leaves rows already queued, sent or rejected as they are, and
// sqlite3_changes64 counts only the rows actually inserted.
std::size_t Archive::QueueForForwarding(std::optional<UtcMillis> since, std::optional<UtcMillis> until)
{
    Impl &impl = *m_impl;
    Transaction transaction(impl, "cannot queue frames");
    Statement &queue = impl.Prepared(
        "INSERT OR IGNORE INTO forward (frame, queued) SELECT id, ?4 FROM frame"
        " WHERE time IS NOT NULL AND satellite BETWEEN 1 AND 6"
        " AND (?2 IS NULL OR time >= ?2) AND (?3 IS NULL OR time < ?3)");
    queue.Bind(2, since);
    queue.Bind(3, until);
    queue.Bind(4, Now());
    if (const int code = queue.Step(); code != SQLITE_DONE)
        throw impl.Error(code, "cannot queue frames");
    const auto queued = static_cast<std::size_t>(sqlite3_changes64(impl.db));
    transaction.Commit();
    return queued;
}

} // namespace archive
