/*
 * Shared setup for offline dictionary tests: a sample dictionary description and a test base that
 * owns the thread pool, the fake platform, a temporary folder and the termination flag. Tests
 * write a description to a file with the mkdict builder, then open it as a DictionaryDatabase.
 * Each lazy task runs to completion on the fake platform before its result or exception is handed
 * back.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/dictionary_database.h"
#include "src/util/thread_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing {

// A small Danish dictionary with two methods, a few entries, words and assets.
inline tools::DictionaryDescription sampleDictionary()
{
    // Entry words and asset names include apostrophes, headwords differ in case from their words,
    // as with Hus, and the word list has hus under both methods with different weights, 10 and 2.
    tools::DictionaryDescription d;
    d.id = "demo-da";
    d.publisher = "Valmerik";
    d.title = "Dansk demo";
    d.subtitle = "Ordbog";
    d.copyright = "(c) Valmerik";
    d.edition = "2";
    d.metadata = {{"engine", "default"},        {"compression", "deflate"}, {"html_version", "7"},
                  {"html_prefix", "<article>"}, {"html_middle", "<hr>"},    {"html_suffix", "</article>"}};
    d.methods = {{"k1", "demo-da-1", "Dansk", "da", "da", "monolingual", "Dansk-dansk", 1},
                 {"k2", "demo-da-2", "Dansk-engelsk", "da", "en", "bilingual", "", 0}};
    d.entries = {
        {1, "hus", "<p>hus</p>", {{"k1", "Hus"}, {"k1", "huse"}, {"k2", "hus"}}},
        {2, "huse", "<p>huse (verbum)</p>", {{"k1", "huse"}}},
        {3, "æble", "<p>æble</p>", {{"k1", "Æble"}}},
        {4, "don't", "<p>don't</p>", {{"k2", "don't"}}},
    };
    d.words = {{"hus", 10, "k1"},  {"huse", 5, "k1"},  {"husker", 7, "k1"}, {"hut", 3, "k1"},
               {"hest", 8, "k1"},  {"blå", 4, "k1"},   {"æble", 9, "k1"},   {"house", 6, "k2"},
               {"hus", 2, "k2"}};
    d.assets = {{"/assets/demo-da/style.css", {'b', '{', '}'}}, {"/assets/demo-da/it's.png", {1, 2, 3}}};
    return d;
}

// Static thread pool, fake platform with its main-thread queue, the application object and a
// temporary folder for dictionary files.
class OfflineTest : public ::testing::Test {
protected:
    // The pool is created in the constructor body, after the members are built, and destroyed in
    // the destructor body, before they are destroyed.
    OfflineTest() { util::createStaticThreadPool(); }
    ~OfflineTest() override { util::destroyStaticThreadPool(); }

    template <typename T>
    T run(lazy<T> task)
    {
        return runLazy(std::move(task), *platform);
    }

    // Files go straight into the temporary folder under the given name, 1.dat by default.
    std::filesystem::path write(const tools::DictionaryDescription& description, const std::string& name = "1.dat")
    {
        const auto path = dir.path() / name;
        tools::writeDictionary(description, path);
        return path;
    }

    // Writes the description and opens it; throws what opening throws.
    std::shared_ptr<app::offline::DictionaryDatabase> open(const tools::DictionaryDescription& description,
                                                           const std::string& name = "1.dat")
    {
        // Opening runs to completion before the database is returned, so callers get either an
        // opened database or the exception.
        auto database = std::make_shared<app::offline::DictionaryDatabase>(app, write(description, name), 1);
        run(database->open());
        return database;
    }

    ScopedFakePlatform platform;
    TempDir dir;
    app::TerminationFlag app;
};

} // namespace vx7::testing
