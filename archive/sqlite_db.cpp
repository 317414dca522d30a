/*
 * Wraps SQLite's C calls for the archive. ErrorFor turns a result code into an ArchiveError of one
 * Kind, with a sentence naming the file. Statement owns one prepared statement: it finalizes it on
 * destruction and hands it over on move. Binds make SQLite copy the value, so the caller's strings
 * may go right after the call. Column readers return views into SQLite's memory that last only
 * until the next Step, Reset or finalize.
 */
#include "archive/sqlite_db.h"

#include <cerrno>
#include <utility>

namespace archive {

ArchiveError ErrorFor(sqlite3 *db, int code, const std::string &path, std::string_view doing)
{
    using Kind = ArchiveError::Kind;
    // Extended codes keep their primary code in the low byte, so an SQLITE_IOERR_WRITE is handled
    // as SQLITE_IOERR.
    int primary = code & 0xFF;
    // A write the disk had no room for (or the user's quota or file size limit) may come back
    // as an I/O error rather than SQLITE_FULL.
    if (primary == SQLITE_IOERR && db != nullptr) {
        const int system = sqlite3_system_errno(db);
        if (system == ENOSPC || system == EDQUOT || system == EFBIG)
            primary = SQLITE_FULL;
    }
    // Without a connection, for example when opening failed, only the generic text for the code is
    // there.
    const std::string detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    const std::string start = path + ": " + std::string(doing) + ": ";
    switch (primary) {
    // A damaged file and a file that is not a database get the same message, which tells the user
    // the file is left as it is.
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ArchiveError(Kind::NotAnArchive,
            start + "not a Vantrel archive, or damaged (" + detail + "); the file is left as it is");
    case SQLITE_READONLY:
        return ArchiveError(Kind::ReadOnly,
            start + "the file or its folder cannot be written (" + detail + ")");
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return ArchiveError(Kind::CannotOpen,
            start + "cannot open the file or its folder (" + detail + ")");
    case SQLITE_FULL:
        return ArchiveError(Kind::Full, start + "the disk is full (" + detail + ")");
    default:
        return ArchiveError(Kind::Failed, start + detail);
    }
}

Statement::Statement(sqlite3 *db, const std::string &path, std::string_view sql)
{
    // The size is passed, so "sql" need not end in NUL; PERSISTENT tells SQLite the statement will
    // be kept and reused, as Prepared's cache does.
    const int code = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
        SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr);
    if (code != SQLITE_OK)
        throw ErrorFor(db, code, path, "cannot read the archive");
}

Statement::~Statement()
{
    // Finalizing a null handle, as a moved-from Statement holds, does nothing.
    sqlite3_finalize(m_statement);
}

Statement::Statement(Statement &&other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    // Without this check, assigning an object to itself would finalize the statement it keeps.
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

void Statement::Bind(int at, std::int64_t value)
{
    sqlite3_bind_int64(m_statement, at, value);
}

void Statement::Bind(int at, std::optional<std::int64_t> value)
{
    if (value)
        sqlite3_bind_int64(m_statement, at, *value);
    else
        sqlite3_bind_null(m_statement, at);
}

void Statement::Bind(int at, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a view of a temporary string may be bound.
    sqlite3_bind_text(m_statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::BindBlob(int at, const void *data, std::size_t size)
{
    sqlite3_bind_blob(m_statement, at, data, static_cast<int>(size), SQLITE_TRANSIENT);
}

void Statement::BindNull(int at)
{
    sqlite3_bind_null(m_statement, at);
}

int Statement::Step()
{
    return sqlite3_step(m_statement);
}

void Statement::Reset()
{
    sqlite3_reset(m_statement);
    // Bindings are cleared too: a parameter not bound again reads as NULL on the next step.
    sqlite3_clear_bindings(m_statement);
}

std::int64_t Statement::Int(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::optional<std::int64_t> Statement::OptionalInt(int column) const
{
    // sqlite3_column_int64 gives 0 for NULL, which could not be told from a stored 0.
    if (IsNull(column))
        return std::nullopt;
    return sqlite3_column_int64(m_statement, column);
}

std::string_view Statement::Text(int column) const
{
    const auto *text = sqlite3_column_text(m_statement, column);
    // The size is read after the text, so it counts the bytes of the text just fetched.
    const int size = sqlite3_column_bytes(m_statement, column);
    return text ? std::string_view(reinterpret_cast<const char *>(text), static_cast<std::size_t>(size))
                : std::string_view();
}

std::string_view Statement::Blob(int column) const
{
    const void *blob = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    // A NULL column or an empty blob gives a null pointer, read as an empty view.
    return blob ? std::string_view(static_cast<const char *>(blob), static_cast<std::size_t>(size))
                : std::string_view();
}

bool Statement::IsNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

} // namespace archive
