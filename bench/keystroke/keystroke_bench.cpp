// What a person waits for in the real vx7.exe with its Chromium engine (headless): a letter key
// pressed in the search field until the completion list has changed in the page, online against
// the demo service and offline over the demo dictionary installed beforehand; and the start of
// vx7.exe until the search view is drawn, warm (the first start of the run is not counted).
//
// Keys go through the browser's input events (the DevTools protocol), as a keyboard's do. The
// page times each key itself: from the key event's time stamp to the list's change seen by a
// MutationObserver, and on to the next animation frame, in which the change is drawn. It also
// records where the time goes: key to the input event, the input event to the request to
// "/autocomplete" leaving, the request's round trip (Resource Timing) and its answer to the list.
// Every list waited for is checked: it must hold the ten heaviest words that begin with the
// query in the dictionaries its request asked for, worked out by the reference word index from
// the word and method tables of the files the demo service wrote (from which the service online
// and the program offline answer); a different list fails the run.
//
// The program's share: Chromium started alone with the program's own command line (the same
// flags and profile) and a bare client on its DevTools pipe that answers the page's requests
// from memory (bare_browser.h) costs what Chromium and request interception cost by themselves.
// Starts of the program and of the bare client take turns, start by start; for the keys, both
// run at once (the bare client on a copy of the program's profile) and each key is typed in one
// and then in the other, which goes first alternating, the words over several rounds. The share
// is the median of the paired differences, printed with its 95 % bootstrap interval; an interval
// that reaches both sides of the target is within noise, neither met nor not met.
//
// Prints every figure with its target and verdict, and the load average.
//
// Needs Chromium and the demo's data: bash scripts/install-deps.sh browser demo.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "bench/keystroke/bare_browser.h"
#include "bench/support/answer_check.h"
#include "bench/support/bench_summary.h"
#include "bench/support/expected_completions.h"
#include "bench/support/load_average.h"
#include "bench/support/paired_share.h"
#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vx7::testing::ChildProcess;
using vx7::testing::PageDriver;
using vx7::testing::TempDir;

constexpr const char* origin = "http://vx7app";
constexpr double medianTarget = 5;
constexpr double worstTarget = 10;
constexpr double startTarget = 1000;
// What the program may add to Chromium's own cost: to a key, and to the start.
constexpr double keyShareTarget = 1;
constexpr double startShareTarget = 300;
// Warm starts of the program, each paired with one of the bare client. Chromium alone varies by
// some hundred milliseconds from start to start (when it asks for the first page), on either side
// of a pair: with fifteen pairs, the interval of the share's median was still some 150 ms wide.
constexpr int warmStarts = 25;
// Rounds of the words typed in the program and the bare client in turn. Chromium's own time for a
// key varies by some milliseconds from key to key in either browser: over one round (289 pairs)
// the interval of the share's median was 0.6 to 1.5 ms wide, over three 0.4 to 0.5 ms.
constexpr int pairedRounds = 4;

// Words typed letter by letter, each from an empty field; every prefix of each has completions,
// so that each key changes the list.
const std::vector<std::string> typedWords = {
    "hus", "bil", "kat", "sol", "vand", "mad", "dag", "land", "barn", "skole", "arbejde", "have", "vej", "by", "fisk",
    "mand", "kone", "bog", "brev", "penge", "hund", "kage", "mor", "far", "bror", "tid", "uge", "morgen", "aften",
    "nat", "vindue", "stol", "bord", "seng", "ost", "tog", "bus", "skib", "gade", "torv", "kirke", "skov", "strand",
    "sne", "regn", "vind", "sommer", "vinter", "blomst", "hest", "ko", "gris", "mus", "fugl", "ven", "pige", "dreng",
    "lys", "luft", "jord", "sten", "sang", "musik", "billede", "papir", "pen", "bank", "post", "park", "mark", "flod",
    "bjerg"};

// The demo service as its own process; it runs until its standard input closes.
class DemoService {
public:
    explicit DemoService(const std::filesystem::path& work)
    {
        int input[2];
        int output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::string program = VX7_BENCH_DEMO_SERVICE;
        const std::string folder = work.string();
        std::vector<char*> arguments = {const_cast<char*>(program.c_str()), const_cast<char*>("--work"),
                                        const_cast<char*>(folder.c_str()), nullptr};
        const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        stdinWrite = input[1];
        if (failed != 0) {
            ::close(output[0]);
            throw std::runtime_error("the demo service did not start");
        }
        // "origin <address>" once its dictionary is converted and it answers.
        std::string line;
        char c = 0;
        while (::read(output[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        ::close(output[0]);
        if (!line.starts_with("origin ")) {
            throw std::runtime_error("the demo service did not name its address");
        }
        address = line.substr(7);
    }
    ~DemoService()
    {
        ::close(stdinWrite);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    std::string address;

private:
    pid_t pid = -1;
    int stdinWrite = -1;
};

double epochMilliseconds(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double, std::milli>(time.time_since_epoch()).count();
}

// The moment, in milliseconds after started, when the page shows the search view (the title,
// which either page sets once a frame with its view has been drawn, and the search field); the
// page says when, in its clock (which is the wall clock).
double drawnAfter(PageDriver& page, std::chrono::system_clock::time_point started)
{
    const std::string drawn =
        "new Promise(resolve => {"
        "  const now = () => performance.timeOrigin + performance.now();"
        "  const done = () => document.title.startsWith('Tavimoro 5 – ') && document.querySelector('#search-input');"
        "  if (done()) { resolve(now()); return; }"
        "  new MutationObserver((records, observer) => {"
        "    if (done()) { observer.disconnect(); resolve(now()); }"
        "  }).observe(document, {subtree: true, childList: true, characterData: true});"
        "})";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        try {
            return page.evaluate(drawn).get<double>() - epochMilliseconds(started);
        } catch (const std::exception&) {
            // The loading page went while waiting: ask the next one.
            if (std::chrono::steady_clock::now() > deadline) {
                throw;
            }
        }
    }
}

std::filesystem::path profileFolder(const std::filesystem::path& root)
{
    return root / "user/data/Valmerik.com/vx7/webview2";
}

// One start of vx7.exe under a root folder, with the service address mapped to the given origin,
// and the page it shows.
class ProgramRun {
public:
    ProgramRun(const std::filesystem::path& root, const std::string& serviceOrigin)
    {
        const auto started = std::chrono::system_clock::now();
        program = std::make_unique<ChildProcess>(
            VX7_BENCH_PROGRAM, std::vector<std::string>{},
            ChildProcess::Environment{{"VX7_WINAPI_ROOT", root.string()},
                                      {"VX7_WINAPI_HOST_MAP", "https://www.valmerik.com=" + serviceOrigin}});
        page = std::make_unique<PageDriver>(profileFolder(root), origin);
        startMilliseconds = drawnAfter(*page, started);
        browserCommandLine = vx7::bench::browserCommandLineOf(program->pid());
    }
    ~ProgramRun()
    {
        page.reset();
        program->kill(SIGTERM);
        program->wait(30s);
    }

    std::unique_ptr<ChildProcess> program;
    std::unique_ptr<PageDriver> page;
    double startMilliseconds = 0;
    // How the program started its browser, for the bare client to start it alike.
    std::vector<std::string> browserCommandLine;
};

// Chromium alone, as the program started it (the same flags and profile), with the bare client
// and its page.
class BareRun {
public:
    BareRun(const std::filesystem::path& root, const std::vector<std::string>& commandLine)
        : browser(commandLine), page(std::make_unique<PageDriver>(profileFolder(root), origin)),
          startMilliseconds(drawnAfter(*page, browser.started()))
    {
    }
    ~BareRun() { page.reset(); }

    vx7::bench::BareBrowser browser;
    std::unique_ptr<PageDriver> page;
    double startMilliseconds = 0;
};

// One key's figures, in milliseconds from the key event.
struct KeySample {
    double list = 0;
    double frame = 0;
    double input = 0;
    double requestStart = 0;
    double requestEnd = 0;
    double answered = 0;
    // What the list held once it changed, for the query and methods its request asked for.
    std::vector<std::string> words;
    std::string query;
    std::vector<std::string> methodIds;
};

// Observes the completion list and the keys; each key's sample lands in window.keySamples.
const char* observerScript = R"js(
(() => {
  window.keySamples = [];
  window.settledSamples = 0;
  let pending = null;
  const list = document.querySelector('.completions');
  const fetchOfPage = window.fetch;
  window.fetch = (...args) => {
    const sample = pending;
    return fetchOfPage(...args).then(response => {
      if (sample && sample.answered === undefined) sample.answered = performance.now();
      return response;
    });
  };
  document.addEventListener('keydown', event => { pending = { key: event.timeStamp }; }, true);
  document.addEventListener('input', () => { if (pending && pending.input === undefined) pending.input = performance.now(); }, true);
  new MutationObserver(() => {
    if (!pending || pending.list !== undefined) return;
    const sample = pending;
    sample.list = performance.now();
    const requests = performance.getEntriesByType('resource').filter(e => e.name.includes('/autocomplete'));
    const request = requests[requests.length - 1];
    if (request && request.startTime >= sample.key) {
      sample.requestStart = request.startTime;
      sample.requestEnd = request.responseEnd;
      const asked = new URL(request.name).searchParams;
      sample.query = asked.get('query') ?? '';
      sample.methodIds = (asked.get('method-ids') ?? '').split(',').filter(id => id !== '');
    }
    sample.words = [...list.querySelectorAll('.word')].map(word => word.textContent);
    performance.clearResourceTimings();
    // The next frame's callbacks run before it is painted, with the change in it.
    requestAnimationFrame(() => {
      sample.frame = performance.now();
      window.keySamples.push(sample);
      // A task after the frame's own: the list is laid out and painted.
      const count = window.keySamples.length;
      setTimeout(() => { window.settledSamples = count; });
    });
  }).observe(list, { subtree: true, childList: true, attributes: true });
  window.clearSearch = () => {
    pending = null;
    const input = document.querySelector('#search-input');
    input.value = '';
    input.dispatchEvent(new Event('input'));
  };
  return true;
})()
)js";

// Until the page completes a letter: at a first start, the program learns the dictionaries from
// the service a moment after the view is drawn, and a key typed before that completes nothing.
// What the probe typed is no sample.
void waitUntilCompleting(PageDriver& page)
{
    const std::string forget = "window.keySamples = []; window.settledSamples = 0; clearSearch(); true";
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        page.evaluate(forget);
        page.pressLetter(typedWords.front().front());
        if (page.waitFor("window.settledSamples >= 1", 10s) &&
            page.evaluate("'query' in window.keySamples[0]").get<bool>()) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the page completed no letter");
        }
    }
    page.evaluate(forget);
}

// Types the words, as many rounds, in each page: every key in one page after the other, the first
// page alternating from key to key. Before the next key, each page has drawn its list and ended
// the frame's work, as it has for a person, who types far slower than a frame: a key never waits
// on the drawing of the one before it. The samples of each page, in key order.
std::vector<std::vector<KeySample>> typeWords(const std::vector<PageDriver*>& pages, int rounds)
{
    for (auto* page : pages) {
        page->click("#search-input");
        page->evaluate(observerScript);
        waitUntilCompleting(*page);
    }
    std::vector<std::string> words;
    for (int round = 0; round < rounds; ++round) {
        words.insert(words.end(), typedWords.begin(), typedWords.end());
    }
    std::size_t count = 0;
    for (const auto& word : words) {
        for (auto* page : pages) {
            page->evaluate("clearSearch()");
        }
        for (const char letter : word) {
            ++count;
            for (std::size_t turn = 0; turn < pages.size(); ++turn) {
                auto& page = *pages[count % 2 == 0 ? turn : pages.size() - 1 - turn];
                page.pressLetter(letter);
                if (!page.waitFor(fmt::format("window.settledSamples >= {}", count), 10s)) {
                    throw std::runtime_error("the completion list did not change after a key");
                }
            }
        }
    }
    std::vector<std::vector<KeySample>> typed;
    for (auto* page : pages) {
        auto& samples = typed.emplace_back();
        for (const auto& raw : page->evaluate("window.keySamples")) {
            const double key = raw["key"].get<double>();
            const auto since = [&](const char* name) { return raw.contains(name) ? raw[name].get<double>() - key : 0.0; };
            samples.push_back({since("list"), since("frame"), since("input"), since("requestStart"),
                               since("requestEnd"), since("answered"), raw.value("words", std::vector<std::string>()),
                               raw.value("query", std::string()), raw.value("methodIds", std::vector<std::string>())});
        }
    }
    return typed;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5)];
}

std::vector<double> pick(const std::vector<KeySample>& samples, double KeySample::*field)
{
    std::vector<double> values;
    for (const auto& sample : samples) {
        values.push_back(sample.*field);
    }
    return values;
}

const char* verdict(const std::string& figure, bool met)
{
    return vx7::bench::summary().figure(figure, met);
}

// The figures of one page's keys; with targets, their verdicts under the name.
void printKeys(const std::string& mode, const std::string& name, const std::vector<KeySample>& samples, bool targets)
{
    const auto list = pick(samples, &KeySample::list);
    const double median = percentile(list, 0.5);
    const double worst = percentile(list, 1.0);
    std::printf("%s, %zu keys: key to list updated median %.2f ms, worst %.2f ms", mode.c_str(), samples.size(), median,
                worst);
    if (targets) {
        const char* medianMet =
            verdict(fmt::format("{} key to list median <= {:.0f} ms", name, medianTarget), median <= medianTarget);
        const char* worstMet =
            verdict(fmt::format("{} key to list worst <= {:.0f} ms", name, worstTarget), worst <= worstTarget);
        std::printf("; target median <= %.0f ms: %s, worst <= %.0f ms: %s", medianTarget, medianMet, worstTarget,
                    worstMet);
    }
    std::printf("\n");
    std::vector<double> drawn;
    std::vector<double> toInput;
    std::vector<double> toRequest;
    std::vector<double> request;
    std::vector<double> toList;
    std::vector<double> toPage;
    for (const auto& s : samples) {
        drawn.push_back(s.frame - s.list);
        toInput.push_back(s.input);
        toRequest.push_back(s.requestStart - s.input);
        request.push_back(s.requestEnd - s.requestStart);
        toList.push_back(s.list - s.requestEnd);
        toPage.push_back(s.answered - s.requestEnd);
    }
    std::printf("  medians: key to input event %.2f ms, input event to request %.2f ms, request round trip %.2f ms, "
                "answer to list %.2f ms; list updated to the next frame median %.2f ms, worst %.2f ms",
                percentile(toInput, 0.5), percentile(toRequest, 0.5), percentile(request, 0.5),
                percentile(toList, 0.5), percentile(drawn, 0.5), percentile(drawn, 1.0));
    if (targets) {
        std::printf(" (drawn in the first frame after the update: %s)",
                    verdict(name + " list drawn in the first frame after its update",
                            percentile(drawn, 1.0) <= 1000.0 / 60 + 1));
    }
    std::printf("\n");
    std::printf("  answer to the page's fetch resolved median %.2f ms\n", percentile(toPage, 0.5));
}

// Whether every list the keys waited for held the words expected for its query and the methods
// its request asked for; prints how many did and the first that did not, and records the check.
bool listsHold(const std::string& mode, const std::vector<KeySample>& samples,
               const std::function<std::vector<std::string>(const KeySample&)>& expected)
{
    std::vector<std::string> queries;
    std::vector<std::string> shown;
    std::vector<std::string> wanted;
    for (const auto& sample : samples) {
        queries.push_back(fmt::format("{} ({})", sample.query, fmt::join(sample.methodIds, ",")));
        shown.push_back(fmt::format("[{}]", fmt::join(sample.words, " ")));
        if (sample.query.empty()) {
            wanted.push_back("(a list for a request to \"/autocomplete\" with a query)");
            continue;
        }
        try {
            wanted.push_back(fmt::format("[{}]", fmt::join(expected(sample), " ")));
        } catch (const std::exception& e) {
            wanted.push_back(std::string("(no list: ") + e.what() + ")");
        }
    }
    return vx7::bench::checkAnswers(vx7::bench::summary(), mode + " lists", "expected for their query", queries,
                                    &shown, &wanted);
}

// The profile folder copied for a second browser beside the first: without the files that tie a
// profile to its running browser, and without what vanishes while it is read (a browser that is
// still ending may remove its last files).
void copyProfile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    fs::remove_all(to);
    fs::create_directories(to);
    std::error_code error;
    for (fs::recursive_directory_iterator entry(from, fs::directory_options::skip_permission_denied, error), end;
         !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.starts_with("Singleton") || name == "DevToolsActivePort") {
            continue;
        }
        const auto target = to / fs::relative(entry->path(), from);
        std::error_code ignored;
        if (entry->is_symlink(ignored)) {
            fs::copy_symlink(entry->path(), target, ignored);
        } else if (entry->is_directory(ignored)) {
            fs::create_directories(target, ignored);
        } else {
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, ignored);
        }
    }
}

// The command line with its profile folder replaced.
std::vector<std::string> withProfile(std::vector<std::string> commandLine, const std::filesystem::path& profile)
{
    bool replaced = false;
    for (auto& argument : commandLine) {
        if (argument.starts_with("--user-data-dir=")) {
            argument = "--user-data-dir=" + profile.string();
            replaced = true;
        }
    }
    if (!replaced) {
        throw std::runtime_error("the program's browser names no profile folder");
    }
    return commandLine;
}


std::filesystem::path installedDictionary(const std::filesystem::path& root)
{
    // Where the program's offline store looks, under the root the program is given.
    return root / "user/data/Valmerik.com/vx7/offline/dictionaries/freedict-dan-eng/1.dat";
}

} // namespace

int main()
{
    try {
        const std::string loadBefore = vx7::bench::loadAverage();
        spdlog::set_level(spdlog::level::warn);
        TempDir work("vx7-keystroke-bench");
        DemoService service(work.path() / "service");
        const vx7::bench::ExpectedCompletions expected(work.path() / "service");

        std::vector<KeySample> online;
        {
            // The first start of the run warms the disk caches; it is not counted.
            ProgramRun run(work.path() / "online", service.address);
            std::printf("first start (not counted): %.0f ms\n", run.startMilliseconds);
            online = typeWords({run.page.get()}, 1)[0];
        }
        // Offline: the demo dictionary installed, the service address leads nowhere.
        const auto offlineRoot = work.path() / "offline";
        const std::string nowhere = "http://127.0.0.1:9";
        std::filesystem::create_directories(installedDictionary(offlineRoot).parent_path());
        std::filesystem::copy_file(work.path() / "service" / "freedict-dan-eng.dat", installedDictionary(offlineRoot));
        std::vector<std::string> browserCommandLine;
        {
            // The first start makes the profile; it is not counted.
            ProgramRun run(offlineRoot, nowhere);
            browserCommandLine = run.browserCommandLine;
        }
        // Starts of the program and of Chromium alone with its flags and profile, in turn, which
        // goes first alternating.
        std::vector<double> starts;
        std::vector<double> bareStarts;
        for (int pair = 0; pair < warmStarts; ++pair) {
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (pair % 2 == 0)) {
                    ProgramRun run(offlineRoot, nowhere);
                    starts.push_back(run.startMilliseconds);
                } else {
                    BareRun run(offlineRoot, browserCommandLine);
                    bareStarts.push_back(run.startMilliseconds);
                }
            }
        }
        // Keys: the program and the bare client at once, on the same Chromium and flags, the
        // bare client's profile a copy of the program's; key by key in turn.
        const auto bareRoot = work.path() / "bare";
        copyProfile(profileFolder(offlineRoot), profileFolder(bareRoot));
        std::vector<KeySample> offline;
        std::vector<KeySample> bare;
        {
            ProgramRun program(offlineRoot, nowhere);
            BareRun bareRun(bareRoot, withProfile(browserCommandLine, profileFolder(bareRoot)));
            auto typed = typeWords({program.page.get(), bareRun.page.get()}, pairedRounds);
            offline = std::move(typed[0]);
            bare = std::move(typed[1]);
        }

        std::printf("\nKeystroke to completions and start-up, real vx7.exe in headless Chromium. Load average "
                    "before: %s, after: %s.\n",
                    loadBefore.c_str(), vx7::bench::loadAverage().c_str());
        printKeys("online (demo service)", "online", online, true);
        printKeys("offline (demo dictionary)", "offline", offline, true);
        printKeys("bare interception client beside it, key by key in turn (the same Chromium and flags, a copy of the "
                  "profile; a page that asks for each key's list of ten words and a client that answers it from memory)",
                  "bare", bare, false);
        const auto keyShare = vx7::bench::pairedShare(pick(offline, &KeySample::list), pick(bare, &KeySample::list));
        std::printf("the program's share of a key (offline less the bare client's, key by key): %s; target <= %.0f ms: "
                    "%s\n",
                    vx7::bench::describe(keyShare, "ms", 2).c_str(), keyShareTarget,
                    vx7::bench::summary().figure(fmt::format("the program's share of a key <= {:.0f} ms", keyShareTarget),
                                                 keyShare.against(keyShareTarget)));
        const auto fromFiles = [&](const KeySample& sample) { return expected.of(sample.query, sample.methodIds); };
        bool right = listsHold("online", online, fromFiles);
        right = listsHold("offline", offline, fromFiles) && right;
        right = listsHold("bare client (its list: the query and nine words made from it)", bare,
                          [](const KeySample& sample) { return vx7::bench::bareCompletions(sample.query); }) &&
                right;

        const double worstStart = *std::max_element(starts.begin(), starts.end());
        std::printf("start of vx7.exe to the search view drawn, warm, %d starts: %s ms; worst %.0f ms, target <= "
                    "%.0f ms: %s\n",
                    warmStarts, fmt::format("{:.0f}", fmt::join(starts, ", ")).c_str(), worstStart, startTarget,
                    verdict(fmt::format("warm start worst <= {:.0f} ms", startTarget), worstStart <= startTarget));
        std::printf("Chromium alone with the program's flags and profile to the bare client's page drawn, %d starts, "
                    "each paired with the program's above: %s ms\n",
                    warmStarts, fmt::format("{:.0f}", fmt::join(bareStarts, ", ")).c_str());
        const auto startShare = vx7::bench::pairedShare(starts, bareStarts);
        std::printf("the program's share of the start (vx7.exe less Chromium's alone, start by start): %s; target <= "
                    "%.0f ms: %s\n",
                    vx7::bench::describe(startShare, "ms", 0).c_str(), startShareTarget,
                    vx7::bench::summary().figure(fmt::format("the program's share of a start <= {:.0f} ms",
                                                             startShareTarget),
                                                 startShare.against(startShareTarget)));
        vx7::bench::summary().write();
        if (!right) {
            std::printf("A list did not hold the words expected.\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keystroke_bench: %s (bash scripts/install-deps.sh browser demo)\n", e.what());
        return 1;
    }
    return 0;
}
