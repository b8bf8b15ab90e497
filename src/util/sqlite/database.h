#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <functional>
#include <optional>

#include "src/util/lazy.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vx7::util::sqlite {

// The alternatives' indexes are SQLite's type codes: 1 integer, 2 float, 3 text, 4 blob.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string, std::vector<uint8_t>>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// A failed statement: SQLite's message for the connection and its two result codes.
class Exception : public std::runtime_error {
public:
    explicit Exception(sqlite3* db);

    int32_t errorCode() const { return errorCode_; }
    int32_t extendedErrorCode() const { return extendedErrorCode_; }

private:
    int32_t errorCode_;
    int32_t extendedErrorCode_;
};

// The current row of a statement while it is stepped: its columns read straight from SQLite,
// valid only during the visit that receives it.
class RowView {
public:
    explicit RowView(sqlite3_stmt* statement);

    std::size_t size() const { return columnCount; }
    // The index of the alternative the column's Value would hold (0 null ... 4 blob).
    std::size_t typeIndex(std::size_t column) const;
    // For a text column: its bytes. For an integer column: its value.
    std::string_view text(std::size_t column) const;
    int64_t integer(std::size_t column) const;
    Value value(std::size_t column) const;
    Row toRow() const;

private:
    sqlite3_stmt* statement;
    std::size_t columnCount;
};

// A read-only connection to one database file, shared by whoever reads the file. Files come
// from outside, so the schema is not trusted to run functions.
class Database {
public:
    // Who uses the connection: any thread (SQLite's full mutex guards every call), or one thread
    // at a time (no mutex, and a cache of its own: a bulk read).
    enum class Threads { any, one };

    // Throws std::runtime_error when SQLite cannot open the file; never creates it.
    explicit Database(const std::filesystem::path& path, Threads threads = Threads::any);

    // A second connection to the file for one thread at a time, or nothing when the path no
    // longer names the file this one opened (or it cannot be opened).
    std::optional<Database> openForOneThread() const;
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes the connection; when marked, removes the file (only if it is still the one that
    // was opened) and then its folder if that has become empty. A second call does nothing.
    void close() noexcept;
    void setDeleteOnClose() noexcept { deleteOnClose = true; }

    // Runs the first statement of the text to completion on the calling thread.
    Rows execute(std::string_view sql);
    // The same, handing each row to visit as it comes instead of collecting copies.
    void forEachRow(std::string_view sql, const std::function<void(const RowView&)>& visit);
    // Runs the statement on the thread pool; completes on the main thread, also with a failure.
    // The database must outlive the task.
    lazy<Rows> query(std::string sql);

private:
    sqlite3_stmt* prepare(std::string_view sql);

    sqlite3* db = nullptr;
    bool deleteOnClose = false;
    std::filesystem::path path;
    // Identity of the opened file, so that closing never deletes a file that replaced it.
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The text with every single quote doubled, for use inside quotes the statement provides.
std::string escape(std::string_view text);
// The text as a complete SQL string literal.
std::string quote(std::string_view text);

// Bounds-checked column access: std::out_of_range "invalid vector subscript" past the end.
const Value& column(const Row& row, std::size_t index);
// The column as the given alternative; std::bad_variant_access for another one.
template <typename T>
const T& column(const Row& row, std::size_t index)
{
    return std::get<T>(column(row, index));
}

} // namespace vx7::util::sqlite
