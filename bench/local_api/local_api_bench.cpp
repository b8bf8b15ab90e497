// What the local API adds to the session: Router::route for "/state", "/dictionaries" (20
// offline dictionaries) and "/search" answered from an offline dictionary, each against the
// session's own calls in the same run. Every reply timed is checked against what the session
// and the platform give (a difference fails the run). Prints p50 and p99 of each (microseconds),
// the targets of "/state" and "/dictionaries" with their verdicts, and the load average.

#include <cstdio>
#include <map>
#include <tuple>
#include <vector>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench/support/latency.h"
#include "bench/support/load_average.h"
#include "bench/support/run_benchmarks.h"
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

// An offline session over twenty installed dictionaries with the recording frontend.
class LocalApi {
public:
    LocalApi()
    {
        spdlog::set_level(spdlog::level::warn);
        for (int number = 0; number < dictionaryCount; ++number) {
            vx7::testing::installLocalApiDictionary(fmt::format("d{:02}", number));
        }
        application.emplace();
        session = application->session;
        frontend = application->frontend;
        run(session->run());
        if (session->dictionaries().size() != dictionaryCount) {
            throw std::runtime_error("dictionaries missing");
        }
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
// By route: how many replies were checked against the reference, and the first difference.
std::map<std::string, std::pair<int, std::string>> checks;

template <typename Body>
void measure(benchmark::State& state, const std::string& name, Body&& body)
{
    auto& api = localApi();
    vx7::bench::reportPercentiles<std::micro>(state, [&] { body(api); });
    figures[name] = {state.counters["p50_us"], state.counters["p99_us"]};
}

// Times the route for the url, keeping each reply; then checks every reply with check, which
// gives what differs from the reference (empty when nothing does).
template <typename Check>
void measureRoute(benchmark::State& state, const std::string& name, const std::string& url, Check&& check)
{
    std::vector<frontend::Response> replies;
    replies.reserve(iterations);
    measure(state, name, [&](LocalApi& api) { replies.push_back(api.route(url)); });
    auto& [checked, difference] = checks[name];
    for (const auto& reply : replies) {
        ++checked;
        std::string found;
        if (reply.isError() || reply.contentType() != "application/json") {
            found = "not a JSON reply";
        } else {
            const auto json = nlohmann::json::parse(reply.body().begin(), reply.body().end(), nullptr, false);
            found = json.is_discarded() || !json.contains("result") ? "no result" : check(localApi(), json["result"]);
        }
        if (!found.empty() && difference.empty()) {
            difference = found;
        }
    }
}

// What a member of the reply holds, when it differs from the reference's value.
std::string differs(const nlohmann::json& reply, const std::string& member, const nlohmann::json& expected)
{
    if (reply.value(member, nlohmann::json()) == expected) {
        return {};
    }
    return fmt::format("{} is {}, the reference {}", member, reply.value(member, nlohmann::json()).dump(),
                       expected.dump());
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
        const auto reference = stateValues(api);
        for (const auto& [member, expected] : reference.items()) {
            if (auto found = differs(result, member, expected); !found.empty()) {
                return found;
            }
        }
        return {};
    });
}

// What the state route asks of the platform and the session, without routing or JSON.
void stateReference(benchmark::State& state)
{
    measure(state, "stateReference", [](LocalApi& api) { benchmark::DoNotOptimize(stateValues(api)); });
}

void routeDictionaries(benchmark::State& state)
{
    measureRoute(state, "routeDictionaries", "/dictionaries", [](LocalApi& api, const nlohmann::json& result) {
        const auto& dictionaries = api.session->dictionaries();
        const auto& listed = result.value("dictionaries", nlohmann::json::object());
        if (listed.size() != dictionaries.size()) {
            return fmt::format("{} dictionaries, the session has {}", listed.size(), dictionaries.size());
        }
        for (const auto& dictionary : dictionaries) {
            const auto& shown = listed.value(dictionary->id(), nlohmann::json::object());
            std::string found = differs(shown, "title", dictionary->title());
            if (found.empty()) {
                found = differs(shown, "publisher", dictionary->publisher());
            }
            for (const auto& method : dictionary->methods()) {
                const auto& methods = shown.value("methods", nlohmann::json::object());
                if (found.empty()) {
                    found = differs(methods.value(std::string(method->id()), nlohmann::json::object()), "title",
                                    std::string(method->title()));
                }
            }
            if (!found.empty()) {
                return dictionary->id() + ": " + found;
            }
        }
        return std::string();
    });
}

void dictionariesReference(benchmark::State& state)
{
    measure(state, "dictionariesReference",
            [](LocalApi& api) { benchmark::DoNotOptimize(api.session->dictionaries().size()); });
}

const std::string searchWord = "hus";
const std::vector<std::string> searchMethods = {"d07-1", "d07-2"};

void routeSearch(benchmark::State& state)
{
    // The session's own answer to the same search is the reference.
    auto& api = localApi();
    const auto reference = api.run(api.session->search(searchWord, searchMethods));
    const nlohmann::json methods(reference->methods());
    const std::string token = reference->token();
    measureRoute(state, "routeSearch", "/search?query=hus&method-ids=d07-1,d07-2",
                 [&](LocalApi&, const nlohmann::json& result) {
                     std::string found = differs(result, "methods", methods);
                     return found.empty() ? differs(result, "token", token) : found;
                 });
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
BENCHMARK(searchReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeSearch)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

// Prints the figures, targets and verdicts; false when a reply differed from the session's values.
bool printSummary(const std::string& loadBefore)
{
    std::printf("\nLocal API figures, %d offline dictionaries: each route through the router against the session's "
                "own calls, same run. Load average before: %s, after: %s.\n",
                dictionaryCount, loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    // A route's target is for its p99; 0 means none.
    constexpr double routeTarget = 50;
    bool agree = true;
    for (const auto& [what, route, reference, target] :
         {std::tuple{"\"/state\"", "routeState", "stateReference", routeTarget},
          std::tuple{"\"/dictionaries\"", "routeDictionaries", "dictionariesReference", routeTarget},
          std::tuple{"\"/search\" from an offline dictionary", "routeSearch", "searchReference", 0.0}}) {
        if (!figures.contains(route)) {
            continue;
        }
        const auto [p50, p99] = figures[route];
        std::printf("%s: p50 %.1f us, p99 %.1f us (the session's calls alone: p99 %.2f us)", what, p50, p99,
                    figures.contains(reference) ? figures[reference].second : 0.0);
        if (target > 0) {
            std::printf("; target p99 <= %.0f us: %s", target, p99 <= target ? "met" : "NOT MET");
        }
        const auto& [checked, difference] = checks[route];
        std::printf("\n    %d replies checked against the session's values: %s\n", checked,
                    difference.empty() ? "all as the reference's" : ("DIFFERENT: " + difference).c_str());
        agree = agree && difference.empty();
    }
    if (!agree) {
        std::printf("The local API answered differently from the session.\n");
    }
    return agree;
}

} // namespace

int main(int argc, char** argv)
{
    return vx7::bench::runBenchmarks(argc, argv, printSummary);
}
