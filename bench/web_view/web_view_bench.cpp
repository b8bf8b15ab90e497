// Page -> local API -> page round trips in real Chromium (headless): the page fetches "/ping"
// and "/state" from the virtual origin, 500 times each, one after the other, and times each with
// performance.now(). The reference is the same loop over a "data:" address, which the browser
// answers itself without leaving the renderer for the program. Also the time from starting the
// browser control to the loading page shown. Every answer is checked (a wrong one fails the run):
// status 200 and, for "/ping", the text the route answers with the path it was asked; for
// "/state", a JSON reply whose values are those the platform and the session hold; "pong" for
// the reference. Prints p50 and p99 in milliseconds with the targets and verdicts, and the load
// average.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "src/app/session/session.h"
#include "src/frontend/request_url.h"
#include "src/frontend/route.h"
#include "src/frontend/win/web_view.h"
#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "bench/support/load_average.h"
#include "bench/support/run_benchmarks.h"
#include "src/platform/platform.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"
#include "tests/support/frontend/recording_app.h"
#include "winapi/testing/pump.h"

namespace {

using namespace vx7;
using Clock = std::chrono::steady_clock;

constexpr int roundTrips = 500;

// The page hands its figures over by requesting "/report?<name>=<value>".
class ReportRoute : public frontend::Route {
public:
    explicit ReportRoute(std::map<std::string, std::string>& reports) : reports(reports) {}
    lazy<frontend::Response> route(std::string url) override
    {
        const auto question = url.find('?');
        const auto equals = url.find('=', question);
        if (question != std::string::npos && equals != std::string::npos) {
            reports[url.substr(question + 1, equals - question - 1)] = vx7::frontend::percentDecode(url.substr(equals + 1));
        }
        co_return frontend::Response("text/plain", std::string_view());
    }
    std::map<std::string, std::string>& reports;
};

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// What the page saw of its fetches: each one's time, and each different answer (its status and
// text) with how many times it came.
struct RoundTrips {
    std::vector<double> times;
    std::map<std::string, int> answers;
};

RoundTrips roundTripsOf(const std::string& report)
{
    const auto json = nlohmann::json::parse(report);
    RoundTrips trips{json.at("times").get<std::vector<double>>(), {}};
    for (const auto& [answer, count] : json.at("answers").items()) {
        trips.answers[answer] = count.get<int>();
    }
    return trips;
}

// Fetches the address one time after the other, timing each and keeping each answer's status and
// text, then reports to the report address.
std::string timingScript(const std::string& address, const std::string& reportAddress)
{
    return fmt::format(
        "(async () => {{ const times = []; const answers = {{}};"
        " for (let i = 0; i < {}; ++i) {{ const t = performance.now();"
        " const r = await fetch('{}'); const text = await r.text(); times.push(performance.now() - t);"
        " const answer = r.status + ' ' + text; answers[answer] = (answers[answer] ?? 0) + 1; }}"
        " await fetch('{}?times=' + encodeURIComponent(JSON.stringify({{ times, answers }}))); }})()",
        roundTrips, address, reportAddress);
}

// Checks one answer ("<status> <text>"): what differs from what it must be, empty when nothing.
using AnswerCheck = std::function<std::string(const std::string& text)>;

// Whether each answer came with status 200 and passes the check: how many did not, and the first.
std::pair<int, std::string> wrongAnswers(const RoundTrips& trips, const AnswerCheck& check)
{
    int wrong = 0;
    std::string first;
    for (const auto& [answer, count] : trips.answers) {
        const std::string found = answer.starts_with("200 ") ? check(answer.substr(4)) : "status " + answer;
        if (!found.empty()) {
            wrong += count;
            if (first.empty()) {
                first = found;
            }
        }
    }
    return {wrong, first};
}

// A text that must be exactly the expected one.
AnswerCheck exactly(std::string expected)
{
    return [expected](const std::string& text) {
        return text == expected ? std::string() : fmt::format("\"{}\", not \"{}\"", text, expected);
    };
}

class Page {
public:
    Page()
    {
        spdlog::set_level(spdlog::level::warn);
        frontend->routes().addRoute("/report", std::make_unique<ReportRoute>(reports));
    }
    ~Page()
    {
        webView.reset();
    }

    // Pumps the window's loop and the platform's main-thread queue until the condition holds.
    bool pumpAll(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
    {
        const auto end = Clock::now() + timeout;
        while (!condition()) {
            if (Clock::now() > end) {
                return false;
            }
            platform->pumpPending();
            winapi::testing::pumpUntil([&] { return platform->pumpPending() > 0 || condition(); },
                                       std::chrono::milliseconds(20));
        }
        return true;
    }

    // The time from starting the control to the loading page shown.
    Clock::duration start()
    {
        const auto begin = Clock::now();
        bool done = false;
        auto capture = [](lazy<std::unique_ptr<frontend::win::WebView>> task, bool& done,
                          std::unique_ptr<frontend::win::WebView>& made) -> lazy<void> {
            made = co_await std::move(task);
            done = true;
        };
        detach(capture(frontend::win::WebView::create(nullptr, frontend->routes()), done, webView));
        if (!pumpAll([&] { return done; }, std::chrono::seconds(60))) {
            throw std::runtime_error("the browser did not start");
        }
        // The loading page is on no origin, so its report is refused before the router; the
        // refusal in the log names what the page saw.
        testing::LogCapture log;
        webView->showLoadingPage();
        const std::string refusal = "warning: Refused a request from another page or frame: "
                                    "http://vx7app/report?loading=rgb(223%2C%20236%2C%20234)";
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!log.contains(refusal)) {
            if (Clock::now() >= end) {
                throw std::runtime_error("the page did not show loading");
            }
            webView->executeJavascript("fetch('http://vx7app/report?loading=' + "
                                       "encodeURIComponent(getComputedStyle(document.body).backgroundColor))");
            pumpAll([&] { return log.contains(refusal); }, std::chrono::milliseconds(100));
        }
        return Clock::now() - begin;
    }

    void loadApplication()
    {
        webView->navigateToApp();
        report("fetch('/report?app=' + encodeURIComponent(location.href))", "app", "http://vx7app/index.html");
    }

    // The page's round trips to the address, in milliseconds, with each answer.
    RoundTrips roundTripsTo(const std::string& address)
    {
        reports.erase("times");
        webView->executeJavascript(timingScript(address, "/report"));
        if (!pumpAll([&] { return reports.contains("times"); }, std::chrono::seconds(120))) {
            throw std::runtime_error("the page did not report its times");
        }
        return roundTripsOf(reports["times"]);
    }

    // The same on the loading page, which has no Content-Security-Policy and so may fetch the
    // reference's "data:" address (the application's page may fetch its own origin only). The
    // loading page is on no origin, so its report is refused; the refusal in the log carries it.
    RoundTrips roundTripsOnTheLoadingPage(const std::string& address)
    {
        testing::LogCapture log;
        const std::string refusal = "warning: Refused a request from another page or frame: "
                                    "http://vx7app/report?times=";
        const auto reported = [&] {
            const auto lines = log.lines();
            const auto found = std::ranges::find_if(lines, [&](const auto& line) { return line.starts_with(refusal); });
            return found == lines.end() ? std::string() : found->substr(refusal.size());
        };
        webView->executeJavascript(timingScript(address, "http://vx7app/report"));
        if (!pumpAll([&] { return !reported().empty(); }, std::chrono::seconds(120))) {
            throw std::runtime_error("the loading page did not report its times");
        }
        return roundTripsOf(frontend::percentDecode(reported()));
    }

    // The values the state route reads, from the platform and the session themselves.
    nlohmann::json stateValues()
    {
        std::optional<bool> autoStart;
        auto capture = [](std::optional<bool>& value) -> lazy<void> { value = co_await platform::getAutoStartState(); };
        detach(capture(autoStart));
        if (!pumpAll([&] { return autoStart.has_value(); }, std::chrono::seconds(10))) {
            throw std::runtime_error("the platform did not tell its start-up state");
        }
        auto& session = *application.session;
        return {{"autoStart", *autoStart},
                {"alwaysOnTop", platform::isAlwaysOnTop()},
                {"accessibilityRights", session.hasAccessibilityRights()},
                {"loggedIn", session.account().isLoggedIn()},
                {"isOnline", session.isOnline()},
                {"isForcedOfflineByUser", session.isForcedOfflineByUser()}};
    }

private:
    // Runs the script until the page reports the expected value (the page may still be on the
    // previous document the first times).
    void report(std::string_view script, const std::string& name, const std::string& expected)
    {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < end) {
            reports.erase(name);
            webView->executeJavascript(script);
            if (pumpAll([&] { return reports.contains(name); }, std::chrono::milliseconds(100)) &&
                reports[name] == expected) {
                return;
            }
        }
        throw std::runtime_error("the page did not show " + name);
    }

    testing::ScopedFakePlatform platform;
    testing::RecordingApp application;
    testing::RecordingFrontend* frontend = application.frontend;
    std::map<std::string, std::string> reports;
    std::unique_ptr<frontend::win::WebView> webView;
};

// The figures of each kind of round trip, for the summary, and their wrong answers.
std::map<std::string, RoundTrips> trips;
std::map<std::string, std::pair<int, std::string>> wrong;
std::vector<double> loadingPages;

void addFigures(benchmark::State& state, const std::string& name, const RoundTrips& measured, const AnswerCheck& check)
{
    state.counters[name + "_p50_ms"] = percentile(measured.times, 0.5);
    state.counters[name + "_p99_ms"] = percentile(measured.times, 0.99);
    trips[name] = measured;
    wrong[name] = wrongAnswers(measured, check);
}

void BM_LoadingPage(benchmark::State& state)
{
    for (auto _ : state) {
        Page page;
        const auto elapsed = page.start();
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        state.counters["loading_page_ms"] = milliseconds(elapsed);
        loadingPages.push_back(milliseconds(elapsed));
    }
}
BENCHMARK(BM_LoadingPage)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RoundTrip(benchmark::State& state)
{
    for (auto _ : state) {
        Page page;
        page.start();
        const auto reference = page.roundTripsOnTheLoadingPage("data:text/plain,pong");
        page.loadApplication();
        const auto ping = page.roundTripsTo("/ping");
        const auto status = page.roundTripsTo("/state");
        const auto stateValues = page.stateValues();
        addFigures(state, "ping", ping, exactly("Pong! Your url was /ping"));
        addFigures(state, "state", status, [&stateValues](const std::string& text) {
            const auto reply = nlohmann::json::parse(text, nullptr, false);
            if (reply.is_discarded() || !reply.contains("result")) {
                return fmt::format("not a JSON reply with a result: {}", text);
            }
            return vx7::bench::memberDifference(reply["result"], stateValues);
        });
        addFigures(state, "reference", reference, exactly("pong"));
        state.counters["ping_p50_per_reference"] = percentile(ping.times, 0.5) / percentile(reference.times, 0.5);
        state.SetIterationTime(milliseconds(Clock::duration::zero()));
    }
}
BENCHMARK(BM_RoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const char* verdict(const std::string& figure, bool met)
{
    return vx7::bench::summary().figure(figure, met);
}

// Prints the figures, targets and verdicts; false when an answer was not the expected one.
bool printSummary(const std::string& loadBefore)
{
    // A request of the page must fit the keystroke's budget: the list updated in 5 ms at the
    // median and 10 ms at worst.
    constexpr double medianTarget = 5;
    constexpr double p99Target = 10;
    std::printf("\nWeb view figures, real Chromium (headless), wall clock in the page. Load average before: %s, "
                "after: %s.\n",
                loadBefore.c_str(), vx7::bench::loadAverage().c_str());
    if (!loadingPages.empty()) {
        std::printf("browser control started to the loading page shown (Chromium's own start, no target here; the "
                    "program's share of its start is in keystroke_bench): %s ms\n",
                    fmt::format("{:.0f}", fmt::join(loadingPages, ", ")).c_str());
    }
    bool right = true;
    for (const auto& [name, what, target] : {std::tuple{"ping", "\"/ping\" through the local API", true},
                                             std::tuple{"state", "\"/state\" through the local API", true},
                                             std::tuple{"reference", "the reference \"data:\" fetch", false}}) {
        if (!trips.contains(name)) {
            continue;
        }
        const auto& measured = trips[name];
        const double p50 = percentile(measured.times, 0.5);
        const double p99 = percentile(measured.times, 0.99);
        std::printf("%s, %zu round trips: p50 %.2f ms, p99 %.2f ms", what, measured.times.size(), p50, p99);
        if (target) {
            const char* medianMet = verdict(fmt::format("{} p50 <= {:.0f} ms", what, medianTarget), p50 <= medianTarget);
            const char* p99Met = verdict(fmt::format("{} p99 <= {:.0f} ms", what, p99Target), p99 <= p99Target);
            std::printf("; target p50 <= %.0f ms: %s, p99 <= %.0f ms: %s", medianTarget, medianMet, p99Target, p99Met);
        }
        const auto& [wrongCount, firstWrong] = wrong[name];
        std::printf("\n    %zu answers checked (status 200, the text expected): %s\n", measured.times.size(),
                    wrongCount == 0 ? "all right" : fmt::format("{} WRONG, the first: {}", wrongCount, firstWrong).c_str());
        vx7::bench::summary().answers(std::string(what) + " answers", measured.times.size(),
                                      static_cast<std::size_t>(wrongCount));
        right = right && wrongCount == 0;
    }
    return right;
}

} // namespace

int main(int argc, char** argv)
{
    return vx7::bench::runBenchmarks(argc, argv, [](const std::string& loadBefore) {
        if (!printSummary(loadBefore)) {
            std::printf("The page did not get the answers expected.\n");
            return false;
        }
        return true;
    });
}
