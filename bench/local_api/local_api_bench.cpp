// What the local API adds to the session: Router::route for "/state", "/dictionaries" (20
// offline dictionaries) and "/search" answered from an offline dictionary, each against the
// session call alone in the same run. Prints p50 and p99 of each as counters (microseconds),
// then the target of "/dictionaries" with its verdict and the load average.

#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "bench/support/latency.h"
#include "bench/support/load_average.h"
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

template <typename Body>
void measure(benchmark::State& state, const std::string& name, Body&& body)
{
    auto& api = localApi();
    vx7::bench::reportPercentiles<std::micro>(state, [&] { body(api); });
    figures[name] = {state.counters["p50_us"], state.counters["p99_us"]};
}

void routeState(benchmark::State& state)
{
    measure(state, "routeState", [](LocalApi& api) { benchmark::DoNotOptimize(api.route("/state").body().size()); });
}

// What the state route asks of the platform and the session, without routing or JSON.
void stateReference(benchmark::State& state)
{
    measure(state, "stateReference", [](LocalApi& api) {
        bool autoStart = api.run(platform::getAutoStartState());
        bool values[] = {autoStart, platform::isAlwaysOnTop(), api.session->hasAccessibilityRights(),
                         api.session->account().isLoggedIn(), api.session->isOnline(),
                         api.session->isForcedOfflineByUser()};
        benchmark::DoNotOptimize(values);
    });
}

void routeDictionaries(benchmark::State& state)
{
    measure(state, "routeDictionaries",
            [](LocalApi& api) { benchmark::DoNotOptimize(api.route("/dictionaries").body().size()); });
}

void dictionariesReference(benchmark::State& state)
{
    measure(state, "dictionariesReference",
            [](LocalApi& api) { benchmark::DoNotOptimize(api.session->dictionaries().size()); });
}

void routeSearch(benchmark::State& state)
{
    measure(state, "routeSearch", [](LocalApi& api) {
        benchmark::DoNotOptimize(api.route("/search?query=hus&method-ids=d07-1,d07-2").body().size());
    });
}

void searchReference(benchmark::State& state)
{
    measure(state, "searchReference", [](LocalApi& api) {
        auto results = api.run(api.session->search("hus", {"d07-1", "d07-2"}));
        benchmark::DoNotOptimize(results->methods().size());
    });
}

} // namespace

BENCHMARK(stateReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeState)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(dictionariesReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeDictionaries)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(searchReference)->Unit(benchmark::kMicrosecond)->Iterations(iterations);
BENCHMARK(routeSearch)->Unit(benchmark::kMicrosecond)->Iterations(iterations);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string loadBefore = vx7::bench::loadAverage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    constexpr double dictionariesTarget = 50;
    if (figures.contains("routeDictionaries")) {
        const auto [p50, p99] = figures["routeDictionaries"];
        const auto bare = figures.contains("dictionariesReference") ? figures["dictionariesReference"].second : 0.0;
        std::printf("\n\"/dictionaries\" through the router, %d dictionaries: p50 %.1f us, p99 %.1f us (bare session "
                    "call p99 %.2f us); target p99 <= %.0f us: %s\nLoad average before: %s, after: %s\n",
                    dictionaryCount, p50, p99, bare, dictionariesTarget, p99 <= dictionariesTarget ? "met" : "NOT MET",
                    loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    }
    return 0;
}
