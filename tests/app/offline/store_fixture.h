#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/app/app.h"
#include "src/app/offline/dictionary_database.h"
#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "src/util/thread_pool.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_lazy.h"

namespace vx7::testing {

// An offline store over the fake platform's data directory, with a thread pool.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() { util::createStaticThreadPool(); }
    ~StoreTest() override { util::destroyStaticThreadPool(); }

    template <typename T>
    T run(lazy<T> task)
    {
        return runLazy(std::move(task), *platform);
    }
    template <typename T>
    bool pumpUntilDone(const StartedTask<T>& task)
    {
        return platform->pumpUntil([&] { return task.done(); });
    }
    // Installs and adds the small dictionary of that id and revision.
    void add(std::string_view id, int revision)
    {
        installDictionary(smallDictionary(id, revision), revision);
        ASSERT_TRUE(run(offline.addDictionary(std::string(id), revision)));
    }
    std::vector<std::string> openDictionaries() const
    {
        std::vector<std::string> opened;
        for (const auto& database : offline.dictionaries()) {
            opened.push_back(fmt::format("{} {}", database->id(), database->revision()));
        }
        return opened;
    }

    ScopedFakePlatform platform;
    LogCapture log;
    app::App app;
    app::offline::Offline offline{app};
};

} // namespace vx7::testing
