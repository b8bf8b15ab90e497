// The look-up's check of the program in front, as the copy keystroke goes out: whether Ctrl+C may
// be no copy there (x_front.h), for an ordinary window in front (a GTK program with a text field,
// which gets Ctrl+C), against one round trip to the X server (XGetInputFocus) in the same run:
// the check asks the server several things one after the other and reads the program's
// descriptors and threads in /proc, so its time is mostly a count of round trips, which a loaded
// machine lengthens. Every answer timed is checked (the field must be sent the keys). Prints p50
// and p99 of both (microseconds), the check in round trips, its target and verdict, and the load
// average.
//
// Needs Xvfb and openbox: bash scripts/install-deps.sh desktop.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_summary.h"
#include "bench/support/latency.h"
#include "bench/support/run_benchmarks.h"
#include "tests/support/child_process.h"
#include "tests/support/x_actions.h"
#include "tests/support/x_session.h"
#include "winapi/src/x11/look_up/x_front.h"
#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace {

using vx7::testing::XSession;

// An ordinary window takes well under a millisecond.
constexpr double checkTarget = 1000;

struct Desktop {
    std::optional<XSession> session;
    std::optional<vx7::testing::ChildProcess> field;
    std::string whyNot;
    int checked = 0;
    int wrong = 0;
};

void start(Desktop& made)
{
    if (auto missing = XSession::missingPrograms(XSession::WindowManager::openbox)) {
        made.whyNot = *missing;
        return;
    }
    made.session.emplace(XSession::Options{.windowManager = XSession::WindowManager::openbox});
    for (const auto& [name, value] : made.session->environment()) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    made.field.emplace(X_SELECTION_OWNER, std::vector<std::string>{"nothing"}, made.session->environment());
    auto window = vx7::testing::waitForWindow(*made.session, "^Selection owner nothing$");
    if (window.empty() || !vx7::testing::activateWindow(*made.session, window) || !made.field->waitForLine("ready")
        || !winapi::detail::gtkReady()) {
        made.whyNot = "the GTK field did not come to the front";
    }
}

// The display with the field in front, started on first use.
Desktop& desktop()
{
    static Desktop state;
    static const bool started = (start(state), true);
    (void)started;
    return state;
}

// The figures of the run, by benchmark: p50 and p99 in microseconds.
std::map<std::string, std::pair<double, double>>& figures()
{
    static std::map<std::string, std::pair<double, double>> all;
    return all;
}

void keepFigures(benchmark::State& state, const std::string& name)
{
    figures()[name] = {state.counters["p50_us"].value, state.counters["p99_us"].value};
}

bool ready(benchmark::State& state)
{
    if (!desktop().whyNot.empty()) {
        state.SkipWithError(desktop().whyNot.c_str());
        return false;
    }
    return true;
}

void BM_CheckOfAnOrdinaryWindow(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    bool mayNotCopy = false;
    vx7::bench::reportPercentiles<std::micro>(
        state, [&] { mayNotCopy = winapi::detail::ctrlCMayNotCopy(); },
        [&] {
            ++desktop().checked;
            desktop().wrong += mayNotCopy ? 1 : 0;
        });
    keepFigures(state, "check");
}
BENCHMARK(BM_CheckOfAnOrdinaryWindow)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_RoundTrip(benchmark::State& state)
{
    if (!ready(state)) {
        return;
    }
    Display* display = winapi::detail::xDisplay();
    vx7::bench::reportPercentiles<std::micro>(state, [&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
    });
    keepFigures(state, "round trip");
}
BENCHMARK(BM_RoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);

bool printSummary(const std::string& loadBefore)
{
    std::printf("Load average before the run: %s\n", loadBefore.c_str());
    auto& summary = vx7::bench::summary();
    if (!desktop().whyNot.empty()) {
        summary.skipped("look-up check", desktop().whyNot);
        return true;
    }
    auto check = figures().find("check");
    auto trip = figures().find("round trip");
    if (check != figures().end() && trip != figures().end()) {
        auto [p50, p99] = check->second;
        std::printf("The check of an ordinary window: p50 %.1f us, p99 %.1f us; one round trip: p50 %.1f us, p99 %.1f us;"
                    " the check takes %.1f round trips (p50)\n",
                    p50, p99, trip->second.first, trip->second.second, p50 / trip->second.first);
        std::printf("Target p50 <= %.0f us: %s\n", checkTarget,
                    summary.figure("check of an ordinary window p50 <= 1000 us", p50 <= checkTarget));
    }
    std::printf("%d answers checked (the field gets the keys): %d wrong\n", desktop().checked, desktop().wrong);
    summary.answers("look-up checks", static_cast<std::size_t>(desktop().checked), static_cast<std::size_t>(desktop().wrong));
    return desktop().wrong == 0;
}

} // namespace

int main(int argc, char** argv)
{
    return vx7::bench::runBenchmarks(argc, argv, printSummary);
}
