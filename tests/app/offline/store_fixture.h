#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/app/offline/dictionary_paths.h"
#include "src/app/offline/offline.h"
#include "tests/app/offline/offline_fixture.h"
#include "tests/app/offline/test_dictionaries.h"
#include "tests/support/log_capture.h"

namespace vx7::testing {

// An offline store over the fake platform's data directory.
class StoreTest : public OfflineTest {
protected:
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

    LogCapture log;
    app::offline::Offline offline{app};
};

} // namespace vx7::testing
