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

    std::string path;
    sqlite3 *db = nullptr;
    std::map<std::string, Statement, std::less<>> statements;
    std::unordered_map<std::string, std::int64_t> sourceIds;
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
