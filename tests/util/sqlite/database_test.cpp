#include "src/util/sqlite/database.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "src/util/thread_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vx7::util::sqlite::Database;
using vx7::util::sqlite::Exception;
using vx7::util::sqlite::Rows;
using vx7::util::sqlite::Value;

// Writes a database file with the given statements through a writable connection.
void makeDatabase(const fs::path& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(result, SQLITE_OK) << message;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class DatabaseTest : public ::testing::Test {
protected:
    DatabaseTest() { makeDatabase(file, "CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 'one'), (2, 'two');"); }

    vx7::testing::TempDir dir;
    fs::path file = dir.path() / "7.dat";
};

TEST_F(DatabaseTest, ValuesTakeTheAlternativeOfTheirStorageClass)
{
    Database db(file);
    const Rows rows = db.execute("SELECT 42, 1.5, 'text', '', x'0102', x'', NULL, 9223372036854775807");
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[0], Value(int64_t{42}));
    EXPECT_EQ(row[1], Value(1.5));
    EXPECT_EQ(row[2], Value(std::string("text")));
    EXPECT_EQ(row[3].index(), 3u);
    EXPECT_EQ(row[4], Value(std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(row[5].index(), 4u);
    EXPECT_TRUE(std::get<std::vector<uint8_t>>(row[5]).empty());
    EXPECT_EQ(row[6].index(), 0u);
    EXPECT_EQ(row[7], Value(int64_t{9223372036854775807}));
}

TEST_F(DatabaseTest, RowsComeInOrderAndOnlyTheFirstStatementRuns)
{
    Database db(file);
    EXPECT_TRUE(db.execute("SELECT * FROM t WHERE a > 5").empty());
    const Rows rows = db.execute("SELECT a, b FROM t ORDER BY a; SELECT 99");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], Value(std::string("two")));
    const Rows nulls = db.execute("SELECT NULL, NULL, NULL");
    ASSERT_EQ(nulls.size(), 1u);
    EXPECT_EQ(nulls[0], (vx7::util::sqlite::Row{nullptr, nullptr, nullptr}));
}

TEST_F(DatabaseTest, ColumnAccessIsCheckedForPositionAndType)
{
    Database db(file);
    const Rows rows = db.execute("SELECT 'x', NULL");
    EXPECT_EQ(vx7::util::sqlite::column<std::string>(rows[0], 0), "x");
    EXPECT_THROW((void)vx7::util::sqlite::column<std::string>(rows[0], 1), std::bad_variant_access);
    try {
        (void)vx7::util::sqlite::column(rows[0], 2);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid vector subscript");
    }
}

TEST_F(DatabaseTest, FailedStatementsCarryTheMessageAndBothCodes)
{
    Database db(file);
    struct Case {
        std::string sql;
        int code;
        int extendedCode;
        std::string message;
    };
    const Case cases[] = {
        {"SELEC 1", SQLITE_ERROR, SQLITE_ERROR, "near \"SELEC\": syntax error"},
        {"SELECT * FROM missing", SQLITE_ERROR, SQLITE_ERROR, "no such table: missing"},
        {"INSERT INTO t VALUES (3, 'three')", SQLITE_READONLY, SQLITE_READONLY, "attempt to write a readonly database"},
    };
    for (const auto& c : cases) {
        try {
            db.execute(c.sql);
            ADD_FAILURE() << c.sql;
        } catch (const Exception& e) {
            EXPECT_EQ(e.errorCode(), c.code) << c.sql;
            EXPECT_EQ(e.extendedErrorCode(), c.extendedCode) << c.sql;
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(db.execute("SELECT count(*) FROM t")[0][0], Value(int64_t{2}));
}

TEST_F(DatabaseTest, MissingFileFailsWithoutCreatingOne)
{
    const fs::path missing = dir.path() / "missing.dat";
    try {
        Database db(missing);
        FAIL() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed opening dictionary: " + missing.string() + " - error code: 14");
    }
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DatabaseTest, FilesThatAreNoDatabaseFailOnTheFirstStatement)
{
    const fs::path html = dir.path() / "html.dat";
    writeFile(html, "<html><body>Service unavailable</body></html>" + std::string(600, ' '));
    Database notDatabase(html);
    try {
        notDatabase.execute("SELECT * FROM t");
        FAIL() << "read a file that is no database";
    } catch (const Exception& e) {
        EXPECT_EQ(e.errorCode(), SQLITE_NOTADB);
    }

    // A truncated copy of a real database.
    makeDatabase(file, "CREATE TABLE big (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 2000) INSERT INTO big SELECT randomblob(100) FROM n;");
    const auto size = fs::file_size(file);
    const fs::path truncated = dir.path() / "truncated.dat";
    fs::copy_file(file, truncated);
    fs::resize_file(truncated, size / 2);
    Database cut(truncated);
    EXPECT_THROW(cut.execute("SELECT count(*), sum(length(x)) FROM big"), Exception);

    // An empty file reads as a database without tables.
    const fs::path empty = dir.path() / "empty.dat";
    writeFile(empty, "");
    Database emptyDatabase(empty);
    EXPECT_THROW(emptyDatabase.execute("SELECT * FROM t"), Exception);
}

TEST_F(DatabaseTest, TheFilesSchemaIsNotTrustedToRunFunctions)
{
    const fs::path crafted = dir.path() / "crafted.dat";
    makeDatabase(crafted, "CREATE TABLE t (a); CREATE VIEW v AS SELECT name FROM pragma_table_info('t');");
    Database db(crafted);
    try {
        db.execute("SELECT * FROM v");
        FAIL() << "the view ran";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("unsafe use"), std::string::npos) << e.what();
    }
}

TEST(SqliteText, EscapeAndQuote)
{
    EXPECT_EQ(vx7::util::sqlite::escape("don't"), "don''t");
    EXPECT_EQ(vx7::util::sqlite::quote("don't"), "'don''t'");
    EXPECT_EQ(vx7::util::sqlite::quote(""), "''");
    EXPECT_EQ(vx7::util::sqlite::escape(""), "");
    EXPECT_EQ(vx7::util::sqlite::quote(std::string("a\0b", 3)), "'a'");
}

TEST_F(DatabaseTest, QuotedTextNeverChangesTheStatement)
{
    Database db(file);
    const std::string hostile = "x' OR 1=1; DROP TABLE t; --";
    const auto rows = db.execute("SELECT count(*) FROM t WHERE b = " + vx7::util::sqlite::quote(hostile));
    EXPECT_EQ(rows[0][0], Value(int64_t{0}));
    const auto echoed = db.execute("SELECT '" + vx7::util::sqlite::escape(hostile) + "'");
    EXPECT_EQ(echoed[0][0], Value(hostile));
}

TEST_F(DatabaseTest, CloseIsIdempotentAndMovesHandOverTheConnection)
{
    Database a(file);
    Database b(std::move(a));
    a.close(); // moved from: nothing
    EXPECT_EQ(b.execute("SELECT count(*) FROM t")[0][0], Value(int64_t{2}));
    Database c(file);
    c.setDeleteOnClose();
    c = std::move(b); // closes c first, with its deletion
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(c.execute("SELECT count(*) FROM t")[0][0], Value(int64_t{2})); // b's open handle
    c.close();
    c.close();
}

class DeleteOnClose : public DatabaseTest {
protected:
    DeleteOnClose()
    {
        fs::create_directories(folder);
        makeDatabase(folder / "3.dat", "CREATE TABLE t (a);");
    }
    fs::path folder = dir.path() / "dictionaries" / "abc";
    fs::path revision = folder / "3.dat";
};

TEST_F(DeleteOnClose, RemovesTheFileAndItsEmptyFolder)
{
    vx7::testing::LogCapture log;
    {
        Database db(revision);
        db.setDeleteOnClose();
        EXPECT_TRUE(fs::exists(revision));
    }
    EXPECT_FALSE(fs::exists(revision));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DeleteOnClose, FolderWithAnotherRevisionStays)
{
    makeDatabase(folder / "2.dat", "CREATE TABLE t (a);");
    vx7::testing::LogCapture log;
    {
        Database db(revision);
        db.setDeleteOnClose();
    }
    EXPECT_FALSE(fs::exists(revision));
    EXPECT_TRUE(fs::exists(folder / "2.dat"));
    const std::string folderText = (folder / "").string();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"error: Database could not delete parent dit " + folderText});
}

TEST_F(DeleteOnClose, FileAlreadyGoneLogsOnlyForTheFolder)
{
    makeDatabase(folder / "2.dat", "CREATE TABLE t (a);");
    vx7::testing::LogCapture log;
    {
        Database db(revision);
        db.setDeleteOnClose();
        fs::remove(revision);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("parent dit"), std::string::npos);
}

TEST_F(DeleteOnClose, AFileThatReplacedTheOpenedOneIsKept)
{
    {
        Database db(revision);
        db.setDeleteOnClose();
        const fs::path fresh = folder / "fresh";
        makeDatabase(fresh, "CREATE TABLE fresh (a);");
        fs::rename(fresh, revision);
    }
    ASSERT_TRUE(fs::exists(revision));
    Database reopened(revision);
    EXPECT_NO_THROW(reopened.execute("SELECT * FROM fresh"));
}

class DatabaseQuery : public DatabaseTest {
protected:
    DatabaseQuery() { vx7::util::createStaticThreadPool(); }
    ~DatabaseQuery() override { vx7::util::destroyStaticThreadPool(); }
    vx7::testing::ScopedFakePlatform platform;
};

TEST_F(DatabaseQuery, RunsOnThePoolAndCompletesOnTheMainThread)
{
    Database db(file);
    const auto mainThread = std::this_thread::get_id();
    auto task = [&]() -> vx7::lazy<std::pair<Rows, bool>> {
        Rows rows = co_await db.query("SELECT a FROM t ORDER BY a DESC");
        co_return std::pair{std::move(rows), std::this_thread::get_id() == mainThread};
    };
    const auto [rows, onMain] = vx7::testing::runLazy(task(), *platform);
    EXPECT_TRUE(onMain);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Value(int64_t{2}));
}

TEST_F(DatabaseQuery, AFailureReachesTheAwaiterOnTheMainThread)
{
    Database db(file);
    const auto mainThread = std::this_thread::get_id();
    auto task = [&]() -> vx7::lazy<bool> {
        try {
            co_await db.query("SELECT * FROM nowhere");
        } catch (const Exception& e) {
            co_return std::this_thread::get_id() == mainThread && std::string(e.what()) == "no such table: nowhere";
        }
        co_return false;
    };
    EXPECT_TRUE(vx7::testing::runLazy(task(), *platform));
}

} // namespace
