// A downloaded dictionary file and its content, read as the offline store reads it: opened and
// checked, then searched, completed, suggested from, and its articles and assets fetched.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/app/termination_flag.h"
#include "src/app/offline/dictionary_database.h"
#include "src/util/thread_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_lazy.h"
#include "tests/support/temp_dir.h"

namespace {

using vx7::app::offline::DictionaryDatabase;

void readEverything(DictionaryDatabase& database, vx7::testing::FakePlatform& platform)
{
    auto run = [&](auto task) { return vx7::testing::runLazy(std::move(task), platform); };
    run(database.open());
    std::vector<std::string> methodIds;
    for (const auto& method : database.methods()) {
        methodIds.push_back(method->id());
    }
    for (const char* query : {"hus", "a", ""}) {
        for (auto& [methodId, ids] : run(database.search(query, methodIds))) {
            run(database.fetchEntries(ids));
        }
    }
    run(database.wordSuggestions("h", methodIds, 10));
    run(database.wordSuggestions("", methodIds));
    for (const auto& methodId : methodIds) {
        run(database.getSuggestions(methodId, "hus"));
    }
    for (const auto& name : run(database.loadAssets())) {
        run(database.fetchAsset(name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One pool for the whole run: starting threads for every input would be most of the work.
    static const bool ready = (spdlog::set_level(spdlog::level::off), vx7::util::createStaticThreadPool(), true);
    (void)ready;
    {
        vx7::testing::ScopedFakePlatform platform;
        vx7::testing::TempDir dir;
        const auto path = dir.path() / "1.dat";
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        vx7::app::TerminationFlag app;
        // Every failure of a damaged file is an exception for the caller, which skips the file.
        try {
            auto database = std::make_shared<DictionaryDatabase>(app, path, 1);
            readEverything(*database, *platform);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
