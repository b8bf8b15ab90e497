// demo_service [--dictd FOLDER] [--work FOLDER] [--language da|en]: the online service on
// loopback for trying vx7 out. It offers two dictionaries made from the dictd data of
// Danish-English: the whole dictionary, downloaded only when the person asks, and a small one of
// basic words that the program downloads by itself. Their articles name word classes in the
// language given, by default the one that vx7 started from the same shell shows. Look-ups are
// answered by the program's own offline code over the same files. One account can log in. Prints "origin <address>" once it answers (the origin that
// the program's service address maps to), then "account <user name> <password>", and runs until
// stdin closes or it is interrupted.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <pthread.h>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "src/app/offline/offline.h"
#include "src/app/termination_flag.h"
#include "src/util/thread_pool.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"
#include "tests/support/run_lazy.h"
#include "tools/demo_service/dictd_converter.h"
#include "tools/demo_service/offline_answers.h"

namespace {

using nlohmann::json;
using vx7::tools::DictdConverter;
using vx7::tools::DictdEntry;
using vx7::tools::DictdSource;

constexpr const char* demoUser = "demo";
constexpr const char* demoPassword = "vx7-demo";
// The small dictionary holds the headwords that come first in completion.
constexpr std::size_t basicWordCount = 400;

struct DemoDictionary {
    DictdSource source;
    std::vector<DictdEntry> entries;
    bool autoDownload;
};

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<DictdEntry> basicEntries(const std::vector<DictdEntry>& entries)
{
    std::vector<std::string> headwords;
    for (const auto& entry : entries) headwords.push_back(entry.headword);
    auto ranked = vx7::tools::rankedWords(headwords, "");
    std::set<std::string> basic;
    for (std::size_t i = 0; i < ranked.size() && i < basicWordCount; ++i) basic.insert(ranked[i].word);
    std::vector<DictdEntry> result;
    for (const auto& entry : entries) {
        if (basic.contains(entry.headword)) result.push_back(entry);
    }
    return result;
}

// Both dictionaries translate the same way: one direction with both methods, as the service
// lists them (a second direction would add its title to every method's).
json packageOf(const std::vector<DemoDictionary>& dictionaries)
{
    json methods = json::array();
    for (const auto& [source, entries, autoDownload] : dictionaries) {
        methods.push_back({{"methodId", source.methodId},
                           {"dictionaryId", source.dictId},
                           {"title", source.title},
                           {"publisher", source.publisher},
                           {"tags", {source.sourceLanguage, source.targetLanguage}},
                           {"methodTags", {"translation"}}});
    }
    json direction = {{"title", "Dansk–engelsk"}, {"methods", methods}};
    return json::array({{{"title", "Demo"}, {"directions", {direction}}}});
}

// Danish when the first locale variable set names Danish, as vx7 decides its own language.
std::string shellLanguage()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            const std::string_view locale(value);
            return locale.substr(0, locale.find_first_of(":_.@-")) == "da" ? "da" : "en";
        }
    }
    return "en";
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dictdFolder = "/usr/share/dictd";
    std::filesystem::path work = std::filesystem::temp_directory_path() / "vx7-demo-service";
    std::string language = shellLanguage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--dictd") dictdFolder = argv[i + 1];
        else if (option == "--work") work = argv[i + 1];
        else if (option == "--language") language = argv[i + 1];
        else {
            std::cerr << "usage: demo_service [--dictd FOLDER] [--work FOLDER] [--language da|en]\n";
            return 2;
        }
    }
    // Every thread inherits the mask, so that only the waiting thread below sees these.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Standard output carries only the lines that the starter reads; the offline code's log goes
    // to standard error.
    spdlog::set_default_logger(spdlog::stderr_logger_mt("demo_service"));
    try {
        const auto entries = DictdConverter::read(dictdFolder / "freedict-dan-eng.index",
                                                  dictdFolder / "freedict-dan-eng.dict.dz");
        const std::vector<DemoDictionary> dictionaries = {
            {{"freedict-dan-eng", "dan-eng", "Dansk–engelsk", "FreeDict", "da", "en", language}, entries, false},
            {{"freedict-dan-eng-basis", "dan-eng-basis", "Dansk–engelsk, grundord", "FreeDict", "da", "en", language},
             basicEntries(entries), true},
        };

        vx7::util::createStaticThreadPool();
        vx7::testing::ScopedFakePlatform platform;
        const auto pump = [&](auto condition) { return platform->pumpUntil(condition, std::chrono::minutes(10)); };
        auto service = std::make_unique<vx7::testing::FakeService>();
        std::filesystem::create_directories(work);
        for (const auto& [source, dictionaryEntries, autoDownload] : dictionaries) {
            const auto file = work / (source.dictId + ".dat");
            vx7::tools::writeDictionary(DictdConverter::describe(dictionaryEntries, source), file);
            // The same file, installed where the offline store looks for it.
            const auto installed = platform->dataDirectory() / "offline" / "dictionaries" / source.dictId / "1.dat";
            std::filesystem::create_directories(installed.parent_path());
            std::filesystem::copy_file(file, installed);
            service->addDictionary(source.dictId, 1, readBytes(file), autoDownload);
        }
        service->script("getPackage", vx7::testing::ServiceReply::result(packageOf(dictionaries)));
        service->addUser(demoUser, demoPassword,
                         {{"user", {{"id", 1}, {"username", demoUser}, {"name", "Demo"}, {"email", "demo@example.com"}}}});

        vx7::app::TerminationFlag flag;
        vx7::app::offline::Offline offline(flag);
        vx7::testing::runLazy(offline.loadDictionaries(), pump);
        vx7::tools::OfflineAnswers answers(offline, *platform);
        answers.serve(*service);
        std::cout << "origin " << service->origin() << "\naccount " << demoUser << " " << demoPassword << std::endl;

        std::atomic<bool> stopping{false};
        std::thread waiter([&] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            stopping = true;
            platform->runOnMainThread([] {});
        });
        std::thread([] {
            for (std::string line; std::getline(std::cin, line);) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
        while (!stopping) {
            pump([&] { return stopping.load(); });
        }
        waiter.join();
        // The server waits for the answers under way, which need the main thread: it keeps running.
        std::atomic<bool> closed{false};
        std::thread closer([&] {
            service.reset();
            closed = true;
        });
        pump([&] { return closed.load(); });
        closer.join();
        flag.setTerminating();
    } catch (const std::exception& e) {
        std::cerr << "demo_service: " << e.what() << "\n";
        return 1;
    }
    vx7::util::destroyStaticThreadPool();
    return 0;
}
