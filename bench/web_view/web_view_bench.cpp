// Page -> local API -> page round trips in real Chromium (headless): the page fetches "/ping"
// and "/state" from the virtual origin, 500 times each, one after the other, and times each with
// performance.now(). The reference is the same loop over a "data:" address, which the browser
// answers itself without leaving the renderer for the program. Also the time from starting the
// browser control to the loading page shown. Prints p50 and p99 in milliseconds.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "src/app/session/session.h"
#include "src/frontend/request_url.h"
#include "src/frontend/route.h"
#include "src/frontend/win/web_view.h"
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

// A session with its local API, and the browser control in front of it.
// Fetches the address one time after the other, then reports the times to the report address.
std::string timingScript(const std::string& address, const std::string& reportAddress)
{
    return fmt::format("(async () => {{ const times = []; for (let i = 0; i < {}; ++i) {{ const t = performance.now();"
                       " const r = await fetch('{}'); await r.arrayBuffer(); times.push(performance.now() - t); }}"
                       " await fetch('{}?times=' + encodeURIComponent(JSON.stringify(times))); }})()",
                       roundTrips, address, reportAddress);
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

    // The page's round-trip times of the address, in milliseconds.
    std::vector<double> roundTripsTo(const std::string& address)
    {
        reports.erase("times");
        webView->executeJavascript(timingScript(address, "/report"));
        if (!pumpAll([&] { return reports.contains("times"); }, std::chrono::seconds(120))) {
            throw std::runtime_error("the page did not report its times");
        }
        return nlohmann::json::parse(reports["times"]).get<std::vector<double>>();
    }

    // The same on the loading page, which has no Content-Security-Policy and so may fetch the
    // reference's "data:" address (the application's page may fetch its own origin only). The
    // loading page is on no origin, so its report is refused; the refusal in the log carries it.
    std::vector<double> roundTripsOnTheLoadingPage(const std::string& address)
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
        return nlohmann::json::parse(frontend::percentDecode(reported())).get<std::vector<double>>();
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

void addFigures(benchmark::State& state, const std::string& name, const std::vector<double>& times)
{
    state.counters[name + "_p50_ms"] = percentile(times, 0.5);
    state.counters[name + "_p99_ms"] = percentile(times, 0.99);
}

void BM_LoadingPage(benchmark::State& state)
{
    for (auto _ : state) {
        Page page;
        const auto elapsed = page.start();
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        state.counters["loading_page_ms"] = milliseconds(elapsed);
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
        addFigures(state, "ping", ping);
        addFigures(state, "state", status);
        addFigures(state, "reference", reference);
        state.counters["ping_p50_per_reference"] = percentile(ping, 0.5) / percentile(reference, 0.5);
        state.SetIterationTime(milliseconds(Clock::duration::zero()));
    }
}
BENCHMARK(BM_RoundTrip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
