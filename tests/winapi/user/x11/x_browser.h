#pragma once

// A web browser on the virtual display, as a person has one: Debian's Chromium, not headless,
// with windows of its own that one browser process draws over one X connection. Each window shows
// a line of words and is driven through DevTools; the person's clicks go through xdotool.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"

namespace winapi::testing {

class XBrowserWindow {
public:
    XBrowserWindow(vx7::testing::XSession& session, std::string window, std::unique_ptr<vx7::testing::PageDriver> page);
    // The X window, as xdotool names it.
    const std::string& window() const { return window_; }
    vx7::testing::PageDriver& page() { return *page_; }
    // Double-clicks the word where the screen shows it, as a person highlights a word; false
    // when the page does not highlight it then.
    bool highlightWord(const std::string& word);
    // Clicks the page below its words, which takes the highlight away; false when it stays.
    bool clickEmptySpace();
    // Waits until the page has seen the key (as "ctrl+c", "f9" ...) after those it saw before.
    bool sawKey(const std::string& key);

private:
    // Where the page's point is on the screen.
    std::optional<std::pair<int, int>> onScreen(const std::string& pointExpression);

    vx7::testing::XSession& session_;
    std::string window_;
    std::unique_ptr<vx7::testing::PageDriver> page_;
    std::size_t keysSeen_ = 0;
};

class XBrowser {
public:
    // Why the browser cannot run here, or nothing.
    static std::optional<std::string> missing();

    explicit XBrowser(vx7::testing::XSession& session);
    ~XBrowser();
    XBrowser(const XBrowser&) = delete;
    XBrowser& operator=(const XBrowser&) = delete;

    // A new window of the browser (the first starts it) titled `title`, showing the words, and
    // active; null when it did not come.
    XBrowserWindow* open(const std::string& title, const std::string& words);

private:
    vx7::testing::XSession& session_;
    vx7::testing::TempDir profile_{"vx7-x-browser"};
    std::unique_ptr<vx7::testing::ChildProcess> browser_;
    std::vector<std::unique_ptr<XBrowserWindow>> windows_;
};

} // namespace winapi::testing
