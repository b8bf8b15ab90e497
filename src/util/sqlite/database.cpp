/*
 * Opens read-only SQLite connections to dictionary files and runs statements on them. prepare
 * compiles the first statement of a text, and forEachRow steps it, handing one RowView to every
 * row. execute copies each row into owned Values, and query runs execute on the thread pool and
 * returns the rows or the failure on the main thread. Busy or locked results are tried again a
 * millisecond later. A connection marked for deletion removes its file on close only while the
 * path still names the file it opened, by device and inode.
 */
#include "src/util/sqlite/database.h"

#include <chrono>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "src/util/hidden_from_log.h"
#include "src/util/main_thread.h"
#include "src/util/thread_pool.h"

namespace vx7::util::sqlite {

namespace {

// A busy or locked prepare is tried three times in all, a millisecond apart, before its error is
// thrown.
constexpr int prepareAttempts = 3;
constexpr auto retryDelay = std::chrono::milliseconds(1);

// Busy and locked come from another connection's hold on the file or its shared cache; any other
// failure is thrown at once.
bool isTransient(int result)
{
    return result == SQLITE_BUSY || result == SQLITE_LOCKED;
}

// Finalizes the statement however the scope ends, also when visit or a step throws.
struct StatementGuard {
    sqlite3_stmt* statement;
    ~StatementGuard() { sqlite3_finalize(statement); }
};

// Device and inode of whatever file the path names now; false when stat fails (e.g. no such file),
// leaving both untouched.
bool fileIdentity(const std::filesystem::path& path, uint64_t& device, uint64_t& inode)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    device = static_cast<uint64_t>(info.st_dev);
    inode = static_cast<uint64_t>(info.st_ino);
    return true;
}

// Formats one text with SQLite's printf. A null result from sqlite3_mprintf means it could not
// allocate, hence bad_alloc.
std::string mprintf(const char* format, std::string_view text)
{
    // SQLite reads the text up to a NUL, as it would in the statement.
    const std::string terminated(text.substr(0, text.find('\0')));
    std::unique_ptr<char, decltype(&sqlite3_free)> result(sqlite3_mprintf(format, terminated.c_str()),
                                                          &sqlite3_free);
    if (!result) {
        throw std::bad_alloc();
    }
    return std::string(result.get());
}

} // namespace

RowView::RowView(sqlite3_stmt* statement)
    : statement(statement), columnCount(static_cast<std::size_t>(sqlite3_column_count(statement)))
{
}

// SQLITE_NULL and any unknown code fall to 0, the nullptr alternative.
std::size_t RowView::typeIndex(std::size_t column) const
{
    switch (sqlite3_column_type(statement, static_cast<int>(column))) {
    case SQLITE_INTEGER:
        return 1;
    case SQLITE_FLOAT:
        return 2;
    case SQLITE_TEXT:
        return 3;
    case SQLITE_BLOB:
        return 4;
    default:
        return 0;
    }
}

std::string_view RowView::text(std::size_t column) const
{
    const int index = static_cast<int>(column);
    // The text first, then its length, as SQLite asks.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    const int size = sqlite3_column_bytes(statement, index);
    // A NULL column yields a null pointer and so an empty view; the view points into SQLite's
    // buffer and is valid only until the next step.
    return text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

int64_t RowView::integer(std::size_t column) const
{
    return sqlite3_column_int64(statement, static_cast<int>(column));
}

Value RowView::value(std::size_t column) const
{
    const int index = static_cast<int>(column);
    switch (typeIndex(column)) {
    case 1:
        return integer(column);
    case 2:
        return sqlite3_column_double(statement, index);
    case 3:
        return std::string(text(column));
    case 4: {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, index));
        const int size = sqlite3_column_bytes(statement, index);
        // A zero-length blob comes back as a null pointer, so it becomes an empty vector.
        return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
    }
    default:
        return nullptr;
    }
}

// Copies every column into owned Values, so the row outlives the step that produced it.
Row RowView::toRow() const
{
    Row row;
    row.reserve(columnCount);
    for (std::size_t column = 0; column < columnCount; ++column) {
        row.push_back(value(column));
    }
    return row;
}

// SQLite's words may quote the file's names, and a dictionary file comes from the service: a text
// from outside, as a log line writes it.
Exception::Exception(sqlite3* db)
    : std::runtime_error(loggableOutsideText(sqlite3_errmsg(db))), errorCode_(sqlite3_errcode(db)),
      extendedErrorCode_(sqlite3_extended_errcode(db))
{
}

Database::Database(const std::filesystem::path& path, Threads threads) : path(path)
{
    const std::string utf8Path = path.string();
    sqlite3* handle = nullptr;
    // Threads::any gets the full mutex and the shared cache; Threads::one gets no mutex and a
    // private cache.
    const int sharing = threads == Threads::any ? SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_SHAREDCACHE
                                                : SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    const int result = sqlite3_open_v2(utf8Path.c_str(), &handle, SQLITE_OPEN_READONLY | sharing, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even when it fails, so it is closed before throwing.
        sqlite3_close(handle);
        // The path holds the service's id of the dictionary.
        throw std::runtime_error(fmt::format("Failed opening dictionary: {} - error code: {}",
                                             loggableOutsideText(utf8Path), result));
    }
    db = handle;
    // The file comes from outside: functions named in its schema never run, and the schema
    // cannot be changed through this connection.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // If stat fails, device and inode stay 0.
    fileIdentity(path, device, inode);
}

Database::~Database()
{
    close();
}

// Opens the same path again for one thread, then compares device and inode, so a file put in its
// place since this one opened yields nothing.
std::optional<Database> Database::openForOneThread() const
{
    if (!db) {
        return std::nullopt;
    }
    try {
        Database copy(path, Threads::one);
        if (copy.device != device || copy.inode != inode) {
            return std::nullopt;
        }
        return copy;
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

// The moved-from object keeps no connection and no delete mark, so its destructor closes and
// deletes nothing.
Database::Database(Database&& other) noexcept
    : db(std::exchange(other.db, nullptr)), deleteOnClose(std::exchange(other.deleteOnClose, false)),
      path(std::exchange(other.path, {})), device(std::exchange(other.device, 0)), inode(std::exchange(other.inode, 0))
{
}

Database& Database::operator=(Database&& other) noexcept
{
    // Without this check, a self-move would close the connection it is about to take.
    if (this != &other) {
        close();
        db = std::exchange(other.db, nullptr);
        deleteOnClose = std::exchange(other.deleteOnClose, false);
        path = std::exchange(other.path, {});
        device = std::exchange(other.device, 0);
        inode = std::exchange(other.inode, 0);
    }
    return *this;
}

// The connection is closed before the file is removed. A file already gone skips straight to the
// folder.
void Database::close() noexcept
{
    if (db) {
        sqlite3_close(db);
        db = nullptr;
    }
    if (!deleteOnClose) {
        return;
    }
    try {
        uint64_t currentDevice = 0;
        uint64_t currentInode = 0;
        const bool exists = fileIdentity(path, currentDevice, currentInode);
        std::error_code error;
        if (exists && (currentDevice != device || currentInode != inode)) {
            // Another file took this path since it was opened (a fresh download): keep it.
            SPDLOG_INFO("Database file was replaced, not deleting: {}", path.string());
        } else if (exists) {
            std::filesystem::remove(path, error);
            if (error) {
                SPDLOG_ERROR("Database could not delete database file: {}", path.string());
            }
        }
        // For "/a/b/x.db" the folder is "/a/b/"; removing a directory that is not empty fails with
        // an error code and leaves it in place.
        std::filesystem::path folder = path;
        folder.remove_filename();
        std::filesystem::remove(folder, error);
        if (error) {
            SPDLOG_ERROR("Database could not delete parent dit {}", folder.string());
        }
    } catch (...) {
        // Closing never throws; at worst a file stays behind.
    }
    // With no mark and no path left, a second call neither closes nor deletes anything.
    deleteOnClose = false;
    path.clear();
}

sqlite3_stmt* Database::prepare(std::string_view sql)
{
    // E.g. busy on attempts 1 and 2 sleeps 1 ms after each; busy again on attempt 3 throws with
    // the connection's message.
    for (int attempt = 1;; ++attempt) {
        sqlite3_stmt* statement = nullptr;
        // The length is passed, so sql need not end in a NUL; the null tail pointer means any
        // statements after the first are ignored.
        const int result = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (result == SQLITE_OK) {
            return statement;
        }
        if (!isTransient(result) || attempt == prepareAttempts) {
            throw Exception(db);
        }
        std::this_thread::sleep_for(retryDelay);
    }
}

Rows Database::execute(std::string_view sql)
{
    Rows rows;
    forEachRow(sql, [&rows](const RowView& row) { rows.push_back(row.toRow()); });
    return rows;
}

void Database::forEachRow(std::string_view sql, const std::function<void(const RowView&)>& visit)
{
    // The guard is made first, so the statement is finalized even if visit throws.
    StatementGuard guard{prepare(sql)};
    const RowView row(guard.statement);
    for (;;) {
        // SQLITE_ROW visits, SQLITE_DONE ends, busy or locked waits 1 ms and steps again, and any
        // other result throws.
        const int result = sqlite3_step(guard.statement);
        if (result == SQLITE_ROW) {
            visit(row);
        } else if (result == SQLITE_DONE) {
            return;
        } else if (isTransient(result)) {
            std::this_thread::sleep_for(retryDelay);
        } else {
            throw Exception(db);
        }
    }
}

// sql is taken by value, so the coroutine owns it while suspended on another thread.
lazy<Rows> Database::query(std::string sql)
{
    co_await resumeOnThreadPool();
    Rows rows;
    std::exception_ptr failure;
    // The failure is caught on the pool thread and rethrown only after resuming on the main
    // thread, so callers see it there.
    try {
        rows = execute(sql);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await resumeOnMainThread();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return rows;
}

std::string escape(std::string_view text)
{
    // %q doubles single quotes: it's becomes it''s.
    return mprintf("%q", text);
}

std::string quote(std::string_view text)
{
    // %Q also adds the surrounding quotes: it's becomes 'it''s'.
    return mprintf("%Q", text);
}

const Value& column(const Row& row, std::size_t index)
{
    if (index >= row.size()) {
        throw std::out_of_range("invalid vector subscript");
    }
    return row[index];
}

} // namespace vx7::util::sqlite
