/*
 * Tests opening a dictionary file. DictionaryDatabase reads the metadata, dictionary and method
 * tables while open runs. It rejects a present html_version row that is not the text 7, and a file
 * in which a named object is not a table. Damage surfaces as the exception type of the layer that
 * met it. Each case writes a sample description through the fixture after a damage step or tamper
 * statements, then opens it; files that are no SQLite database are made by hand in the fixture's
 * folder. A marked database deletes its file and empty folder only when the last shared pointer to
 * it goes.
 */
#include "src/app/offline/dictionary_database.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "tests/app/offline/offline_fixture.h"
#include "tests/support/log_capture.h"

namespace {

namespace fs = std::filesystem;
using vx7::app::offline::DictionaryDatabase;
using vx7::testing::sampleDictionary;

class DictionaryDatabaseOpen : public vx7::testing::OfflineTest {};

TEST_F(DictionaryDatabaseOpen, ReadsInformationAndMethods)
{
    const auto database = open(sampleDictionary());
    EXPECT_EQ(database->id(), "demo-da");
    EXPECT_EQ(database->publisher(), "Valmerik");
    EXPECT_EQ(database->title(), "Dansk demo");
    EXPECT_EQ(database->revision(), 1);
    // Both method rows are kept in row order, each with its key, id and title.
    ASSERT_EQ(database->methods().size(), 2u);
    EXPECT_EQ(database->methods()[0]->key(), "k1");
    EXPECT_EQ(database->methods()[0]->id(), "demo-da-1");
    EXPECT_EQ(database->methods()[0]->title(), "Dansk");
    EXPECT_EQ(database->methods()[1]->id(), "demo-da-2");
}

TEST_F(DictionaryDatabaseOpen, MetadataVariantsThatOpen)
{
    const std::vector<vx7::tools::Metadata> variants = {
        {},                                                              // no html_version row at all
        {{"html_version", "7"}, {"unknown", "x"}},                       // unknown keys are ignored
        {{"Engine", "other"}, {"HTML_VERSION", "6"}, {"html_version", "7"}}, // keys are case-sensitive
    };
    for (const auto& metadata : variants) {
        auto description = sampleDictionary();
        description.metadata = metadata;
        EXPECT_NO_THROW(open(description));
    }
}

TEST_F(DictionaryDatabaseOpen, MethodRowsKeepEveryRowAndTheLaterMapping)
{
    auto description = sampleDictionary();
    description.methods = {{"k1", "same", "First"}, {"k2", "same", "Second"}, {"k3", "other", "Third", "", "", "", "", 2}};
    const auto database = open(description);
    // All three rows are listed, but the id-to-key map keeps the later key k2 for same.
    ASSERT_EQ(database->methods().size(), 3u);
    EXPECT_EQ(database->methods()[1]->title(), "Second");
    // The id maps to the later row's key: completion for "same" reads the words of k2.
    const auto words = run(database->wordSuggestions("", {"same"}));
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words.begin()->word, "hus");
    EXPECT_EQ(words.begin()->weight, 2);
}

struct BrokenFile {
    std::string name;
    // Edits the sample description before it is written.
    std::function<void(vx7::tools::DictionaryDescription&)> damage;
    // Checks the exception that opening throws.
    std::function<void(const std::exception&)> check;
};

template <typename E>
std::function<void(const std::exception&)> fails(std::string message = {})
{
    // The lambda copies message, so the check can outlive this call.
    return [message](const std::exception& e) {
        // dynamic_cast to E accepts E and any type derived from it, so a subclass of the expected
        // type also passes.
        EXPECT_NE(dynamic_cast<const E*>(&e), nullptr) << e.what();
        // An empty message checks the type only.
        if (!message.empty()) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    };
}

void tamper(vx7::tools::DictionaryDescription& d, std::string sql)
{
    // Statements pile up in order, so a case can drop a table and then create an object of the
    // same name.
    d.tamper.push_back(std::move(sql));
}

TEST_F(DictionaryDatabaseOpen, BrokenFilesFailWithTheirError)
{
    using vx7::util::sqlite::Exception;
    // html_version must be absent or the text 7: 6, 07 and 7 with a blank fail, and with two rows
    // the later value 8 is the one reported. NULLs and blobs where text or numbers are read fail
    // on the value's type. Missing tables or columns fail inside SQLite with its own message.
    const std::vector<BrokenFile> cases = {
        {"html version 6", [](auto& d) { d.metadata = {{"html_version", "6"}}; },
         fails<std::runtime_error>("html version is 6")},
        {"html version 07", [](auto& d) { d.metadata = {{"html_version", "07"}}; },
         fails<std::runtime_error>("html version is 07")},
        {"html version with a blank", [](auto& d) { d.metadata = {{"html_version", "7 "}}; },
         fails<std::runtime_error>("html version is 7 ")},
        {"second html version row", [](auto& d) { d.metadata = {{"html_version", "7"}, {"html_version", "8"}}; },
         fails<std::runtime_error>("html version is 8")},
        {"NULL metadata value", [](auto& d) { tamper(d, "UPDATE metadata SET value = NULL WHERE name = 'engine'"); },
         fails<std::bad_variant_access>()},
        {"blob metadata name", [](auto& d) { tamper(d, "UPDATE metadata SET name = x'41' WHERE name = 'engine'"); },
         fails<std::bad_variant_access>()},
        {"no dictionary row", [](auto& d) { tamper(d, "DELETE FROM dictionary"); },
         fails<std::out_of_range>("invalid vector subscript")},
        {"NULL publisher", [](auto& d) { tamper(d, "UPDATE dictionary SET publisher = NULL"); },
         fails<std::bad_variant_access>()},
        {"NULL edition", [](auto& d) { tamper(d, "UPDATE dictionary SET edition = NULL"); },
         fails<std::bad_variant_access>()},
        {"text flag", [](auto& d) { tamper(d, "UPDATE method SET is_default = 'yes'"); },
         fails<std::bad_variant_access>()},
        {"NULL method title", [](auto& d) { tamper(d, "UPDATE method SET title = NULL WHERE method_key = 'k2'"); },
         fails<std::bad_variant_access>()},
        {"method column dropped", [](auto& d) { tamper(d, "ALTER TABLE method DROP COLUMN description"); },
         fails<Exception>("no such column: description")},
        {"metadata table missing", [](auto& d) { tamper(d, "DROP TABLE metadata"); },
         fails<Exception>("no such table: metadata")},
        {"method table missing", [](auto& d) { tamper(d, "DROP TABLE method"); },
         fails<Exception>("no such table: method")},
        {"view in place of a table",
         [](auto& d) {
             tamper(d, "DROP TABLE metadata");
             tamper(d, "CREATE VIEW metadata AS SELECT 'html_version' AS name, '7' AS value");
         },
         fails<std::runtime_error>("Dictionary file object metadata is not a table (type view)")},
        {"view under another case",
         [](auto& d) {
             tamper(d, "DROP TABLE word");
             // The view is named Word while the table was word: the check still finds it and
             // reports the name as stored.
             tamper(d, "CREATE VIEW Word AS SELECT 'x' AS word, 1 AS weight, 'k1' AS method_key");
         },
         fails<std::runtime_error>("Dictionary file object Word is not a table (type view)")},
        {"index named like a table",
         [](auto& d) {
             tamper(d, "DROP TABLE asset");
             // An index takes the name asset; the message gives the object type found.
             tamper(d, "CREATE INDEX asset ON word (word)");
         },
         fails<std::runtime_error>("Dictionary file object asset is not a table (type index)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto description = sampleDictionary();
        c.damage(description);
        // open must throw in every case; if it returns, the case fails with opened.
        try {
            open(description);
            ADD_FAILURE() << "opened";
        } catch (const std::exception& e) {
            c.check(e);
        }
    }
}

TEST_F(DictionaryDatabaseOpen, FilesThatAreNoDictionaryFail)
{
    const fs::path missing = dir.path() / "missing.dat";
    try {
        // A missing file fails in the constructor, before open is called; the message carries the
        // path and SQLite's error code.
        DictionaryDatabase database(app, missing, 1);
        FAIL() << "opened a missing file";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed opening dictionary: " + missing.string() + " - error code: 14");
    }

    const fs::path html = dir.path() / "2.dat";
    // An HTML page padded with newlines: constructing succeeds, and the failure comes when open
    // reads it.
    std::ofstream(html) << "<!doctype html><html><body>Not found</body></html>" << std::string(1000, '\n');
    auto notDatabase = std::make_shared<DictionaryDatabase>(app, html, 2);
    try {
        run(notDatabase->open());
        FAIL() << "opened an HTML page";
    } catch (const vx7::util::sqlite::Exception& e) {
        EXPECT_EQ(e.errorCode(), 26); // SQLITE_NOTADB
    }

    const fs::path empty = dir.path() / "3.dat";
    // A zero-length file also constructs and then fails in open with a SQLite exception.
    std::ofstream(empty).close();
    auto emptyFile = std::make_shared<DictionaryDatabase>(app, empty, 3);
    EXPECT_THROW(run(emptyFile->open()), vx7::util::sqlite::Exception);
}

TEST_F(DictionaryDatabaseOpen, AFileCutShortFailsWhereItsMissingPagesAreRead)
{
    auto description = sampleDictionary();
    // Twenty thousand extra words make the word table large, so halving the file cuts into its
    // pages.
    for (int i = 0; i < 20000; ++i) {
        description.words.push_back({"ord" + std::to_string(i), i, "k1"});
    }
    const fs::path whole = write(description, "whole.dat");
    const fs::path cut = dir.path() / "4.dat";
    fs::copy_file(whole, cut);
    // Only the first half of the bytes is kept.
    fs::resize_file(cut, fs::file_size(whole) / 2);
    auto database = std::make_shared<DictionaryDatabase>(app, cut, 4);
    try {
        run(database->open());
        // The tables read while opening survived; the word list did not.
        EXPECT_THROW(run(database->wordSuggestions("ord", {"demo-da-1"})), vx7::util::sqlite::Exception);
        // After the failed read the suggestions come back empty instead of throwing again.
        EXPECT_TRUE(run(database->wordSuggestions("ord", {"demo-da-1"})).empty());
    } catch (const vx7::util::sqlite::Exception&) {
        // Opening already read a missing page: also a clean failure.
    }
}

TEST_F(DictionaryDatabaseOpen, MarkedFileIsDeletedWhenTheLastHolderLetsGo)
{
    const fs::path folder = dir.path() / "demo-da";
    fs::create_directories(folder);
    const fs::path file = folder / "5.dat";
    vx7::tools::writeDictionary(sampleDictionary(), file);
    auto database = std::make_shared<DictionaryDatabase>(app, file, 5);
    run(database->open());
    // Marking deletes nothing while any holder remains.
    database->markForDeletion();
    EXPECT_TRUE(fs::exists(file));
    auto holder = database;
    database.reset();
    EXPECT_TRUE(fs::exists(file));
    holder.reset();
    // The last reset deletes the file and also its now empty folder.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
}

} // namespace
