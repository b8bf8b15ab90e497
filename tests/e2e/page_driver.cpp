/*
 * Drives one browser page over the DevTools protocol. The constructor waits for the browser's port
 * file, connects, and attaches to the first page target whose address starts with the origin,
 * keeping its session id. Every page-level call goes through that one client tagged with the
 * session id, so the constructor must have finished first. Clicks and drops aim at coordinates
 * that centreOf gets by running script in the page. waitFor runs the condition as a promise inside
 * the page and asks again after a navigation until its own deadline.
 */
#include "tests/e2e/page_driver.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "src/util/base64.h"

namespace vx7::testing {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// The port file appears once the browser listens: each change of the profile folder is a
// moment to look again.
DevToolsClient connectWhenListening(const std::filesystem::path& profileFolder, Clock::time_point deadline)
{
    // Created first so the watch can be added before the browser has written anything into the
    // folder.
    std::filesystem::create_directories(profileFolder);
    // The unique_ptr owns the inotify descriptor, so it is closed on every way out, throws
    // included; the deleter closes only a descriptor that was opened.
    const std::unique_ptr<int, void (*)(int*)> watch(new int(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), [](int* fd) {
        if (*fd >= 0) {
            close(*fd);
        }
        delete fd;
    });
    // IN_CLOSE_WRITE covers the port file being written in place, and IN_MOVED_TO covers it being
    // renamed into the folder.
    if (*watch < 0 || inotify_add_watch(*watch, profileFolder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        throw std::runtime_error("cannot watch " + profileFolder.string());
    }
    for (;;) {
        try {
            // Tried before any wait so that a port file already there connects at once; a missing
            // file or a failed connection throws runtime_error and leads to a wait.
            return DevToolsClient::fromActivePortFile(profileFolder / "DevToolsActivePort");
        } catch (const std::runtime_error&) {
            // Time left in milliseconds, which becomes the poll timeout; for example, 1500 ms left
            // lets poll wait up to 1500 ms for a folder change.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd entry{*watch, POLLIN, 0};
            // At the deadline, or when poll times out or fails, the last connection error is
            // rethrown.
            if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) {
                throw;
            }
            std::array<char, 4096> events{};
            // Drains every queued event, since the events' content does not matter; the descriptor
            // is non-blocking, so read returns -1 once the queue is empty and the loop tries the
            // file again.
            while (read(*watch, events.data(), events.size()) > 0) {
            }
        }
    }
}

// code is the DOM code, keyCode the Windows virtual key code, and text the character a key-down
// types, empty for keys that type nothing.
struct Key {
    std::string code;
    int keyCode;
    std::string text;
};

const std::map<std::string, Key>& keys()
{
    // Built once, on the first call.
    static const std::map<std::string, Key> known = {
        {"Enter", {"Enter", 13, "\r"}},   {"Escape", {"Escape", 27, ""}},       {"Tab", {"Tab", 9, ""}},
        {"ArrowDown", {"ArrowDown", 40, ""}}, {"ArrowUp", {"ArrowUp", 38, ""}}, {"Space", {"Space", 32, " "}},
        {"Backspace", {"Backspace", 8, ""}},
    };
    return known;
}

} // namespace

PageDriver::PageDriver(const std::filesystem::path& profileFolder, const std::string& origin,
                       std::chrono::milliseconds timeout)
    : browser_(connectWhenListening(profileFolder, Clock::now() + timeout))
{
    // This deadline starts only after the connection, so connecting and finding the page can
    // together take up to twice the timeout.
    const auto deadline = Clock::now() + timeout;
    // Discovery announces every target that exists and every change of one.
    browser_.call("Target.setDiscoverTargets", {{"discover", true}});
    for (;;) {
        // The loop has no exit other than attaching; it relies on nextEvent to stop it at the
        // deadline.
        const auto event = browser_.nextEvent(deadline);
        const auto method = event.value("method", "");
        // Changes count as well as creations because a page can appear under another address and
        // only later reach the origin.
        if (method != "Target.targetCreated" && method != "Target.targetInfoChanged") {
            continue;
        }
        const auto target = event["params"].value("targetInfo", json::object());
        if (target.value("type", "") == "page" && target.value("url", "").starts_with(origin)) {
            // flatten lets later commands to the page go over the same connection, tagged with the
            // returned sessionId.
            session_ = browser_.call("Target.attachToTarget",
                                     {{"targetId", target["targetId"]}, {"flatten", true}})["sessionId"];
            return;
        }
    }
}

json PageDriver::evaluate(const std::string& expression)
{
    // returnByValue returns the result as JSON rather than as a remote object handle; awaitPromise
    // settles a promise before replying.
    auto reply = browser_.call("Runtime.evaluate",
                               {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, session_);
    if (reply.contains("exceptionDetails")) {
        throw std::runtime_error("page: " + reply["exceptionDetails"].dump());
    }
    // An undefined result carries no "value", which yields a null json.
    return reply["result"].value("value", json());
}

bool PageDriver::waitFor(const std::string& expression, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    // The page checks the condition on every change of its document and on a short timer for
    // changes that touch no element (such as focus); the promise settles at the deadline.
    const std::string check = "new Promise(resolve => {"
                              "  const until = Date.now() + " + std::to_string(timeout.count()) + ";"
                              "  const test = () => { try { return Boolean(" + expression + "); } catch { return false; } };"
                              "  if (test()) { resolve(true); return; }"
                              "  const observer = new MutationObserver(() => { if (test()) { done(true); } });"
                              "  const timer = setInterval(() => { if (test()) done(true); else if (Date.now() > until) done(false); }, 50);"
                              "  const done = value => { observer.disconnect(); clearInterval(timer); resolve(value); };"
                              "  observer.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});"
                              "})";
    // Each call may take the time left plus five seconds, so the page's own false at its deadline
    // arrives before the call times out. A runtime_error, such as the document being replaced,
    // starts a fresh promise in the new document while time remains.
    while (Clock::now() < deadline) {
        try {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            auto reply = browser_.call("Runtime.evaluate",
                                       {{"expression", check}, {"awaitPromise", true}, {"returnByValue", true}},
                                       session_, left + std::chrono::seconds(5));
            if (reply["result"].value("value", false)) {
                return true;
            }
        } catch (const std::runtime_error&) {
            // The document went away while waiting (a navigation): ask the next one.
        }
    }
    return false;
}

void PageDriver::click(const std::string& selector)
{
    // The selector is JSON-encoded so that quotes in it still form a valid script string literal.
    clickOn("document.querySelector(" + json(selector).dump() + ")");
}

json PageDriver::centreOf(const std::string& element)
{
    if (!waitFor(element)) {
        throw std::runtime_error("no element " + element);
    }
    // The element expression is evaluated again here, after the scroll, so the rectangle is in
    // current viewport coordinates; a box at x 10 and width 100 gives a centre x of 60.
    return evaluate("(() => { const e = " + element + ";"
                    " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
                    " return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()");
}

void PageDriver::drop(const std::string& element, const std::string& uri)
{
    const auto centre = centreOf(element);
    // In the protocol's drag operation mask, 1, 2 and 16 are copy, link and move.
    const json data{{"items", json::array({{{"mimeType", "text/uri-list"}, {"data", uri}},
                                           {{"mimeType", "text/plain"}, {"data", uri}}})},
                    {"dragOperationsMask", 1 | 2 | 16}};
    // The same data and point for each step, in the order a real drag produces them.
    for (const char* type : {"dragEnter", "dragOver", "drop"}) {
        browser_.call("Input.dispatchDragEvent", {{"type", type}, {"x", centre["x"]}, {"y", centre["y"]}, {"data", data}},
                      session_);
    }
}

std::vector<std::string> PageDriver::targets(const std::string& type)
{
    std::vector<std::string> found;
    // Asked on the browser connection without the session, so targets of every kind are listed.
    for (const auto& target : browser_.call("Target.getTargets").value("targetInfos", json::array())) {
        if (target.value("type", "") == type) {
            found.push_back(target.value("url", ""));
        }
    }
    return found;
}

void PageDriver::clickOn(const std::string& element)
{
    const auto centre = centreOf(element);
    // The pointer moves to the point first, so the press and release land where it already hovers.
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        browser_.call("Input.dispatchMouseEvent",
                      {{"type", type}, {"x", centre["x"]}, {"y", centre["y"]}, {"button", "left"}, {"clickCount", 1}},
                      session_);
    }
}

void PageDriver::type(const std::string& text)
{
    // Inserts the text as a whole, without key events for each character.
    browser_.call("Input.insertText", {{"text", text}}, session_);
}

void PageDriver::press(const std::string& name)
{
    // at throws std::out_of_range for a name missing from the table.
    const auto& key = keys().at(name);
    // Keys that type nothing go as rawKeyDown; Enter and Space go as keyDown with their text. The
    // DOM key value of Space is a space character, not its name.
    json down{{"type", key.text.empty() ? "rawKeyDown" : "keyDown"},
              {"key", name == "Space" ? " " : name},
              {"code", key.code},
              {"windowsVirtualKeyCode", key.keyCode}};
    if (!key.text.empty()) {
        down["text"] = key.text;
    }
    browser_.call("Input.dispatchKeyEvent", down, session_);
    down["type"] = "keyUp";
    // The key-up carries no text, so nothing is typed twice.
    down.erase("text");
    browser_.call("Input.dispatchKeyEvent", down, session_);
}

void PageDriver::pressLetter(char letter)
{
    if (letter < 'a' || letter > 'z') {
        throw std::invalid_argument("not a letter from a to z");
    }
    // For example, 'q' gives 'Q', the code "KeyQ" and the virtual key code 81.
    const char upper = static_cast<char>(letter - 'a' + 'A');
    json down{{"type", "keyDown"},
              {"key", std::string(1, letter)},
              {"code", std::string("Key") + upper},
              {"windowsVirtualKeyCode", static_cast<int>(upper)},
              {"text", std::string(1, letter)}};
    browser_.call("Input.dispatchKeyEvent", down, session_);
    down["type"] = "keyUp";
    down.erase("text");
    browser_.call("Input.dispatchKeyEvent", down, session_);
}

void PageDriver::screenshot(const std::filesystem::path& file)
{
    const auto reply = browser_.call("Page.captureScreenshot", {{"format", "png"}}, session_);
    // The reply carries the PNG as base64; a missing field decodes from an empty string.
    const auto bytes = util::base64Decode(reply.value("data", ""));
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void PageDriver::setViewport(int width, int height)
{
    // A scale factor of 1 keeps one CSS pixel per device pixel at the given width and height.
    browser_.call("Emulation.setDeviceMetricsOverride",
                  {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session_);
}

void PageDriver::resetViewport()
{
    browser_.call("Emulation.clearDeviceMetricsOverride", json::object(), session_);
}

} // namespace vx7::testing
