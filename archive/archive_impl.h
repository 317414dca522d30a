#pragma once

#include "archive/archive.h"
#include "archive/sqlite_db.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

// The archive's connection and its prepared statements, shared by the parts of this library.
namespace archive {

struct Archive::Impl
{
    ~Impl();

    ArchiveError Error(int code, std::string_view doing) const;
    void Exec(const char *sql, std::string_view doing);
    // The statement for "sql", prepared once and reset for reuse.
    Statement &Prepared(std::string_view sql);
    std::int64_t SourceId(std::string_view name);
    std::int64_t Count(std::string_view sql, const FrameQuery *query);
    // Resets every prepared statement: one left on a row keeps a read snapshot, which holds
    // back checkpoints and makes the next write transaction fail at once when another program
    // wrote in between.
    void ResetAll();

    std::string path;
    sqlite3 *db = nullptr;
    std::map<std::string, Statement, std::less<>> statements;
    std::unordered_map<std::string, std::int64_t> sourceIds;
};

// Resets the prepared statements when a read is over.
class ReadDone
{
public:
    explicit ReadDone(Archive::Impl &impl)
        : m_impl(impl)
    {
    }
    ~ReadDone() { m_impl.ResetAll(); }
    ReadDone(const ReadDone &) = delete;
    ReadDone &operator=(const ReadDone &) = delete;

private:
    Archive::Impl &m_impl;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without Commit().
class Transaction
{
public:
    Transaction(Archive::Impl &impl, std::string_view doing);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void Commit();

private:
    Archive::Impl &m_impl;
    std::string_view m_doing;
    bool m_done = false;
};

} // namespace archive
