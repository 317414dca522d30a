#pragma once

#include "archive/archive.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A thin hold on SQLite's C interface for this library: statements that finalize themselves and
// errors that become ArchiveError with a sentence for the user.
namespace archive {

// The ArchiveError for SQLite's result "code" while working on "path"; "doing" says what
// ("cannot add frames").
ArchiveError ErrorFor(sqlite3 *db, int code, const std::string &path, std::string_view doing);

class Statement
{
public:
    Statement() = default;
    // Throws ArchiveError naming "path".
    Statement(sqlite3 *db, const std::string &path, std::string_view sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;

    // Parameters count from 1.
    void Bind(int at, std::int64_t value);
    void Bind(int at, std::optional<std::int64_t> value);
    void Bind(int at, std::string_view text);
    void BindBlob(int at, const void *data, std::size_t size);
    void BindNull(int at);

    // SQLITE_ROW or SQLITE_DONE; any other result code is returned as is for the caller.
    int Step();
    void Reset();

    std::int64_t Int(int column) const;
    std::optional<std::int64_t> OptionalInt(int column) const;
    std::string_view Text(int column) const;
    std::string_view Blob(int column) const;
    bool IsNull(int column) const;

    sqlite3_stmt *Get() const { return m_statement; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace archive
