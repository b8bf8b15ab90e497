#include "x_browser.h"

#include <unistd.h>

#include <csignal>

#include <fmt/format.h>

#include "tests/support/x_actions.h"

namespace winapi::testing {

namespace {

using namespace std::chrono_literals;

// Every byte but letters and digits as %XX, so that the browser names the address as given.
std::string percentEncoded(const std::string& text)
{
    std::string encoded;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            encoded += static_cast<char>(c);
        } else {
            encoded += fmt::format("%{:02X}", c);
        }
    }
    return encoded;
}

// The start of the page's address, which names its window's page among the browser's pages.
std::string addressStart(const std::string& title)
{
    return "data:text/html," + percentEncoded("<title>" + title + "</title>");
}

// The words, each in an element of its own; the keys the page sees in `keys`, and in `offset`
// where its view lies on the screen once the pointer moved over it.
std::string address(const std::string& title, const std::string& words)
{
    std::string spans;
    std::size_t start = 0;
    while (start < words.size()) {
        auto end = words.find(' ', start);
        end = end == std::string::npos ? words.size() : end;
        spans += "<span>" + words.substr(start, end - start) + "</span> ";
        start = end + 1;
    }
    const std::string script = "window.keys = [];"
                               "addEventListener('keydown', e => keys.push((e.ctrlKey ? 'ctrl+' : '')"
                               " + (e.altKey ? 'alt+' : '') + (e.shiftKey ? 'shift+' : '') + e.key.toLowerCase()));"
                               "addEventListener('mousemove', e => {"
                               " window.offset = [e.screenX - e.clientX, e.screenY - e.clientY]; });";
    return addressStart(title)
           + percentEncoded("<body style=\"margin:0;height:100vh\">"
                            "<p id=\"words\" style=\"font:40px sans-serif;margin:20px\">"
                            + spans + "</p><script>" + script + "</script>");
}

} // namespace

XBrowserWindow::XBrowserWindow(vx7::testing::XSession& session, std::string window,
                               std::unique_ptr<vx7::testing::PageDriver> page)
    : session_(session), window_(std::move(window)), page_(std::move(page))
{
}

std::optional<std::pair<int, int>> XBrowserWindow::onScreen(const std::string& pointExpression)
{
    if (!page_->evaluate("typeof offset !== 'undefined'").get<bool>()) {
        // The pointer moves over the page, which learns from it where its view is.
        auto box = vx7::testing::windowBox(session_, window_);
        for (int step : {0, 1}) {
            session_.xdotool({"mousemove", std::to_string(box.x + box.width / 2 + step),
                              std::to_string(box.y + box.height / 2)});
        }
        if (!page_->waitFor("typeof offset !== 'undefined'")) {
            return std::nullopt;
        }
    }
    auto point = page_->evaluate("(() => { const p = " + pointExpression
                                 + "; return [Math.round(p[0] + offset[0]), Math.round(p[1] + offset[1])]; })()");
    return std::pair{point[0].get<int>(), point[1].get<int>()};
}

bool XBrowserWindow::highlightWord(const std::string& word)
{
    auto point = onScreen("(() => { const r = [...document.querySelectorAll('span')]"
                          ".find(s => s.textContent === " + nlohmann::json(word).dump()
                          + ").getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    if (!point) {
        return false;
    }
    session_.xdotool({"mousemove", std::to_string(point->first), std::to_string(point->second), "click", "--repeat", "2",
                      "--delay", "80", "1"});
    return page_->waitFor("getSelection().toString().trim() === " + nlohmann::json(word).dump());
}

bool XBrowserWindow::clickEmptySpace()
{
    auto point = onScreen("(() => { const r = document.querySelector('#words').getBoundingClientRect();"
                          " return [r.x + 10, r.bottom + 80]; })()");
    if (!point) {
        return false;
    }
    session_.xdotool({"mousemove", std::to_string(point->first), std::to_string(point->second), "click", "1"});
    return page_->waitFor("getSelection().toString() === ''");
}

bool XBrowserWindow::sawKey(const std::string& key)
{
    auto expression = fmt::format("keys.indexOf({}, {})", nlohmann::json(key).dump(), keysSeen_);
    if (!page_->waitFor(expression + " >= 0")) {
        return false;
    }
    keysSeen_ = page_->evaluate(expression).get<std::size_t>() + 1;
    return true;
}

std::optional<std::string> XBrowser::missing()
{
    if (!vx7::testing::findOnPath("chromium")) {
        return "Chromium is not installed (scripts/install-deps.sh browser)";
    }
    return std::nullopt;
}

XBrowser::XBrowser(vx7::testing::XSession& session) : session_(session) {}

XBrowser::~XBrowser()
{
    windows_.clear();
    if (browser_) {
        browser_->kill(SIGTERM);
        browser_->wait(10s);
    }
}

XBrowserWindow* XBrowser::open(const std::string& title, const std::string& words)
{
    auto program = vx7::testing::findOnPath("chromium");
    if (!program) {
        return nullptr;
    }
    std::vector<std::string> arguments{"--user-data-dir=" + profile_.path().string(),
                                       "--remote-debugging-port=0",
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-sync",
                                       "--disable-gpu",
                                       "--password-store=basic",
                                       "--log-level=3",
                                       "--window-size=800,400"};
    // Chromium refuses to run as root with its sandbox; the test type keeps its bar about that
    // flag away.
    if (geteuid() == 0) {
        arguments.push_back("--no-sandbox");
        arguments.push_back("--test-type");
    }
    if (browser_) {
        // A second start hands the address to the running browser and ends.
        arguments.push_back("--new-window");
        arguments.push_back(address(title, words));
        vx7::testing::ChildProcess handOver(*program, arguments, session_.environment());
        handOver.wait(20s);
    } else {
        arguments.push_back("--window-position=100,100");
        arguments.push_back(address(title, words));
        browser_ = std::make_unique<vx7::testing::ChildProcess>(*program, arguments, session_.environment());
    }
    // The page first: a browser starting on a busy machine may take longer than a window is
    // looked for.
    auto page = std::make_unique<vx7::testing::PageDriver>(profile_.path(), addressStart(title), 60s);
    auto window = vx7::testing::waitForWindow(session_, "^" + title + " - ");
    if (window.empty() || !vx7::testing::activateWindow(session_, window)) {
        return nullptr;
    }
    windows_.push_back(std::make_unique<XBrowserWindow>(session_, window, std::move(page)));
    return windows_.back().get();
}

} // namespace winapi::testing
