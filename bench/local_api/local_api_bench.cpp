// What the local API adds to the session: Router::route for "/state", "/dictionaries" (20
// offline dictionaries; the reply the route keeps, and a reply built anew after a change of one
// dictionary's record before each request) and "/search" answered from an offline dictionary,
// each against the session's own calls in the same run. Every reply timed is checked (a
// difference fails the run): "/state" against the values the platform and the session hold,
// "/dictionaries" whole, member by member, against the dictionaries the bench installed (names,
// methods, the tags of its tag files, and the download state and failure it gave each record),
// "/search" against the entries installed (the search's hits and token decoded here). Prints p50
// and p99 of each (microseconds), the targets of "/state" and "/dictionaries" with their
// verdicts, and the load average.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "bench/support/bench_words.h"
#include "bench/support/latency.h"
#include "bench/support/load_average.h"
#include "bench/support/run_benchmarks.h"
#include "src/app/offline/dictionary.h"
#include "src/app/session/session.h"
#include "src/platform/platform.h"
#include "tests/support/fake_platform.h"
#include "tests/support/frontend/local_api_fixture.h"
#include "tests/support/frontend/recording_app.h"
#include "tests/support/run_lazy.h"

namespace {

using namespace vx7;

constexpr int dictionaryCount = 20;
constexpr int iterations = 2000;

std::string dictionaryId(int number)
{
    return fmt::format("d{:02}", number);
}

// The tags the bench writes into the tag files, where the session finds them for dictionaries
// that it knows only from their files: a dictionary's in order (the record keeps them sorted), a
// method's in the order given.
nlohmann::json dictionaryTags(const std::string& id)
{
    return {"kind:" + id, "lang:da"};
}

nlohmann::json methodTags(const std::string& id)
{
    return {"way:" + id, "da"};
}

// A dictionary record's download state as the bench set it: the state's value, its name in the
// reply, and why the last download failed (empty when it did not).
struct OfflineState {
    int32_t value = app::Dictionary::isDownloaded;
    std::string name = "isDownloaded";
    std::string failure;
};

// By dictionary id: what the session made each record (downloaded, no failure) and the bench
// changed since.
std::map<std::string, OfflineState> offlineStates;

// An offline session over twenty installed dictionaries, with their tag files, and the recording
// frontend. Some records are put in other states, with failures, as downloads leave them.
class LocalApi {
public:
    LocalApi()
    {
        spdlog::set_level(spdlog::level::warn);
        nlohmann::json dictionaries = nlohmann::json::object();
        nlohmann::json methods = nlohmann::json::object();
        for (int number = 0; number < dictionaryCount; ++number) {
            const auto id = dictionaryId(number);
            vx7::testing::installLocalApiDictionary(id);
            dictionaries[id] = dictionaryTags(id);
            for (const auto& method : vx7::testing::localApiDictionary(id).methods) {
                methods[method.id] = methodTags(method.id);
            }
            offlineStates[id] = OfflineState{};
        }
        const auto folder = platform::dataDirectory() / "offline";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "dictionary-tags.json") << dictionaries.dump();
        std::ofstream(folder / "method-tags.json") << methods.dump();
        application.emplace();
        session = application->session;
        frontend = application->frontend;
        run(session->run());
        if (session->dictionaries().size() != dictionaryCount) {
            throw std::runtime_error("dictionaries missing");
        }
        setState("d03", {app::Dictionary::isUpdating, "isUpdating", "noAnswer"});
        setState("d11", {app::Dictionary::notDownloaded, "notDownloaded", "failed"});
        setState("d15", {app::Dictionary::isDownloading, "isDownloading", ""});
    }

    // Changes the record as the session does while it downloads, and notes the change.
    void setState(const std::string& id, const OfflineState& state)
    {
        for (const auto& dictionary : session->dictionaries()) {
            if (dictionary->id() == id) {
                dictionary->setOfflineDataState(state.value);
                dictionary->setDownloadFailure(state.failure);
            }
        }
        offlineStates[id] = state;
    }

    template <typename T>
    T run(lazy<T> task)
    {
        return vx7::testing::runLazy(std::move(task), *platform);
    }

    frontend::Response route(std::string url) { return run(frontend->routes().route(std::move(url))); }

    vx7::testing::ScopedFakePlatform platform;
    std::optional<vx7::testing::RecordingApp> application;
    app::session::Session* session = nullptr;
    vx7::testing::RecordingFrontend* frontend = nullptr;
};

LocalApi& localApi()
{
    static LocalApi instance;
    return instance;
}

// p50 and p99 in microseconds by benchmark, for the summary.
std::map<std::string, std::pair<double, double>> figures;
// By route: how many replies were checked, how many were wrong, and the first difference.
std::map<std::string, std::tuple<int, int, std::string>> checks;

template <typename Body, typename After>
void measure(benchmark::State& state, const std::string& name, Body&& body, After&& after)
{
    auto& api = localApi();
    vx7::bench::reportPercentiles<std::micro>(state, [&] { body(api); }, after);
    figures[name] = {state.counters["p50_us"], state.counters["p99_us"]};
}

template <typename Body>
void measure(benchmark::State& state, const std::string& name, Body&& body)
{
    measure(state, name, std::forward<Body>(body), [] {});
}

// Times the route for the url and checks each reply, untimed, as soon as it is timed, with check,
// which gives what differs from the reference (empty when nothing does); then, untimed, makes
// the change that the next request meets (also before the first). A reply is let go once
// checked, as the program lets go of one once sent: two thousand replies kept would put every
// reply in memory never touched before, and time its page faults.
template <typename Check, typename Change>
void measureRoute(benchmark::State& state, const std::string& name, const std::string& url, Check&& check,
                  Change&& change)
{
    std::optional<frontend::Response> reply;
    auto& [checked, wrong, difference] = checks[name];
    change(localApi());
    measure(state, name, [&](LocalApi& api) { reply.emplace(api.route(url)); }, [&] {
        ++checked;
        std::string found;
        if (reply->isError() || reply->contentType() != "application/json") {
            found = "not a JSON reply";
        } else {
            const auto json = nlohmann::json::parse(reply->body().begin(), reply->body().end(), nullptr, false);
            found = json.is_discarded() || !json.contains("result") ? "no result" : check(localApi(), json["result"]);
        }
        if (!found.empty() && wrong++ == 0) {
            difference = found;
        }
        reply.reset();
        change(localApi());
    });
}

template <typename Check>
void measureRoute(benchmark::State& state, const std::string& name, const std::string& url, Check&& check)
{
    measureRoute(state, name, url, std::forward<Check>(check), [](LocalApi&) {});
}

// The values the state route reads, from the platform and the session themselves.
nlohmann::json stateValues(LocalApi& api)
{
    return {{"autoStart", api.run(platform::getAutoStartState())},
            {"alwaysOnTop", platform::isAlwaysOnTop()},
            {"accessibilityRights", api.session->hasAccessibilityRights()},
            {"loggedIn", api.session->account().isLoggedIn()},
            {"isOnline", api.session->isOnline()},
            {"isForcedOfflineByUser", api.session->isForcedOfflineByUser()}};
}

void routeState(benchmark::State& state)
{
    measureRoute(state, "routeState", "/state", [](LocalApi& api, const nlohmann::json& result) -> std::string {
        return bench::memberDifference(result, stateValues(api));
    });
}

// What the state route asks of the platform and the session, without routing or JSON.
void stateReference(benchmark::State& state)
{
    measure(state, "stateReference", [](LocalApi& api) { benchmark::DoNotOptimize(stateValues(api)); });
}

// The "/dictionaries" result for the dictionaries the bench installed, from their descriptions,
// the tags it wrote and the states it set.
nlohmann::json installedDictionaries()
{
    nlohmann::json dictionaries = nlohmann::json::object();
    for (int number = 0; number < dictionaryCount; ++number) {
        const auto description = vx7::testing::localApiDictionary(dictionaryId(number));
        nlohmann::json methods = nlohmann::json::object();
        for (const auto& method : description.methods) {
            methods[method.id] = {{"id", method.id}, {"tags", methodTags(method.id)}, {"title", method.title}};
        }
        const auto& state = offlineStates.at(description.id);
        nlohmann::json offline = {{"dataState", state.name}};
        if (!state.failure.empty()) {
            offline["failure"] = state.failure;
        }
        dictionaries[description.id] = {{"id", description.id},
                                        {"methods", methods},
                                        {"offline", offline},
                                        {"publisher", description.publisher},
                                        {"tags", dictionaryTags(description.id)},
                                        {"title", description.title}};
    }
    return {{"dictionaries", dictionaries}};
}

std::string dictionariesDifference(LocalApi&, const nlohmann::json& result)
{
    return bench::valueDifference(result, installedDictionaries());
}

// The reply the route keeps while no record changes.
void routeDictionaries(benchmark::State& state)
{
    measureRoute(state, "routeDictionaries", "/dictionaries", dictionariesDifference);
}

// A reply built anew for every request: before each, one record changes as a download changes
// it (its failure given or cleared, dictionary after dictionary), which the route sees.
void routeDictionariesRebuilt(benchmark::State& state)
{
    measureRoute(state, "routeDictionariesRebuilt", "/dictionaries", dictionariesDifference, [](LocalApi& api) {
        static int next = 0;
        const auto id = dictionaryId(next++ % dictionaryCount);
        auto changed = offlineStates.at(id);
        changed.failure = changed.failure.empty() ? "noConnection" : "";
        api.setState(id, changed);
    });
}

void dictionariesReference(benchmark::State& state)
{
    measure(state, "dictionariesReference",
            [](LocalApi& api) { benchmark::DoNotOptimize(api.session->dictionaries().size()); });
}

const std::string searchWord = "hus";
const std::string searchDictionary = "d07";
const std::vector<std::string> searchMethods = {"d07-1", "d07-2"};

// Base64url without padding, as the search's values are written; nothing for a character
// outside the alphabet.
std::optional<std::string> fromBase64Url(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string::npos) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

// The hits the search must give, from the installed dictionary's description: for each method
// asked, the ids of the entries with a form under its key that is the word lower-cased, in the
// entries' order in the description (their rank), then by id.
std::map<std::string, nlohmann::json> expectedHits()
{
    const auto dictionary = vx7::testing::localApiDictionary(searchDictionary);
    std::map<std::string, nlohmann::json> hits;
    for (const auto& method : dictionary.methods) {
        if (std::find(searchMethods.begin(), searchMethods.end(), method.id) == searchMethods.end()) {
            continue;
        }
        std::vector<std::pair<std::size_t, int64_t>> found;
        for (std::size_t rank = 0; rank < dictionary.entries.size(); ++rank) {
            const auto& entry = dictionary.entries[rank];
            for (const auto& form : entry.forms) {
                if (form.methodKey == method.key && bench::lowerCased(form.text) == bench::lowerCased(searchWord)) {
                    found.emplace_back(rank, entry.id);
                }
            }
        }
        std::sort(found.begin(), found.end());
        if (!found.empty()) {
            auto& ids = hits[method.id] = nlohmann::json::array();
            for (const auto& [ordinal, id] : found) {
                ids.push_back(id);
            }
        }
    }
    return hits;
}

// What differs between a search reply and the installed dictionary: each method's value
// decoded must be its hits, and the token decoded an offline search of the word.
std::string searchDifference(const nlohmann::json& result, const std::map<std::string, nlohmann::json>& hits)
{
    const auto& methods = result.value("methods", nlohmann::json::object());
    if (methods.size() != hits.size()) {
        return fmt::format("{} methods found, the dictionary has {}", methods.size(), hits.size());
    }
    for (const auto& [method, ids] : hits) {
        const auto value = methods.value(method, std::string());
        const auto decoded = fromBase64Url(value);
        if (!decoded || nlohmann::json::parse(*decoded, nullptr, false) != ids) {
            return fmt::format("method {} found \"{}\", the dictionary has {}", method, value, ids.dump());
        }
    }
    const auto decoded = fromBase64Url(result.value("token", std::string()));
    const auto token = decoded ? nlohmann::json::parse(*decoded, nullptr, false) : nlohmann::json();
    const nlohmann::json expected = {{"query", searchWord}, {"resultMetaData", ""}, {"type", "offline"}};
    if (token != expected) {
        return fmt::format("the token holds {}, not {}", decoded.value_or("no Base64url"), expected.dump());
    }
    return {};
}

void routeSearch(benchmark::State& state)
{
    static const auto hits = expectedHits();
    measureRoute(state, "routeSearch", "/search?query=hus&method-ids=d07-1,d07-2",
                 [](LocalApi&, const nlohmann::json& result) { return searchDifference(result, hits); });
}

void searchReference(benchmark::State& state)
{
    measure(state, "searchReference", [](LocalApi& api) {
        auto results = api.run(api.session->search(searchWord, searchMethods));
        benchmark::DoNotOptimize(results->methods().size());
    });
}

BENCHMARK(stateReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeState)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(dictionariesReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeDictionaries)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeDictionariesRebuilt)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(searchReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeSearch)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

// Prints the figures, targets and verdicts; false when a reply differed from what it must be.
bool printSummary(const std::string& loadBefore)
{
    std::printf("\nLocal API figures, %d offline dictionaries: each route through the router against the session's "
                "own calls, same run. Load average before: %s, after: %s.\n",
                dictionaryCount, loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    // A route's target is for its p99; 0 means none.
    constexpr double routeTarget = 50;
    bool agree = true;
    for (const auto& [what, route, reference, target, source] :
         {std::tuple{"\"/state\"", "routeState", "stateReference", routeTarget, "the platform's and the session's values"},
          std::tuple{"\"/dictionaries\"", "routeDictionaries", "dictionariesReference", routeTarget,
                     "the dictionaries installed"},
          std::tuple{"\"/dictionaries\" rebuilt after a change", "routeDictionariesRebuilt", "dictionariesReference",
                     0.0, "the dictionaries installed"},
          std::tuple{"\"/search\" from an offline dictionary", "routeSearch", "searchReference", 0.0,
                     "the entries installed"}}) {
        if (!figures.contains(route)) {
            continue;
        }
        const auto [p50, p99] = figures[route];
        std::printf("%s: p50 %.1f us, p99 %.1f us (the session's calls alone: p99 %.2f us)", what, p50, p99,
                    figures.contains(reference) ? figures[reference].second : 0.0);
        if (target > 0) {
            std::printf("; target p99 <= %.0f us: %s", target,
                        bench::summary().figure(fmt::format("{} p99 <= {:.0f} us", what, target), p99 <= target));
        }
        const auto& [checked, wrong, difference] = checks[route];
        std::printf("\n    %d replies checked against %s: %s\n", checked, source,
                    difference.empty() ? "all right" : fmt::format("{} WRONG, the first: {}", wrong, difference).c_str());
        bench::summary().answers(std::string(what) + " replies", static_cast<std::size_t>(checked),
                                 static_cast<std::size_t>(wrong));
        agree = agree && wrong == 0;
    }
    if (!agree) {
        std::printf("The local API did not answer what it must.\n");
    }
    return agree;
}

} // namespace

int main(int argc, char** argv)
{
    return vx7::bench::runBenchmarks(argc, argv, printSummary);
}
