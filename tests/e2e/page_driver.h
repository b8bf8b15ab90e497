#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/devtools_client.h"

namespace vx7::testing {

// Truthy after the page has drawn a few more frames (what a focus or a key brings is done by then).
inline constexpr const char* framesDrawn =
    "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))))";
// The search view shows, the search field has the keyboard and its whole text is selected.
inline constexpr const char* searchFieldReady =
    "(() => { const input = document.querySelector('#search-input');"
    " return document.querySelector('[data-view=search]').getAttribute('aria-current') === 'page'"
    " && document.activeElement === input && input.value !== ''"
    " && input.selectionStart === 0 && input.selectionEnd === input.value.length; })()";

// The page of a running program, driven as a person would: clicks at an element's centre, typed
// text and keys go through the browser's input events; conditions are awaited in the page
// itself, with a deadline.
class PageDriver {
public:
    // Attaches to the browser's page on the origin, once the browser's profile folder names its
    // debugging port and the page is there. Throws at the deadline.
    PageDriver(const std::filesystem::path& profileFolder, const std::string& origin,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The expression's value, promises awaited; throws when it throws in the page.
    nlohmann::json evaluate(const std::string& expression);
    // Until the expression is truthy in the page: false at the deadline. A page that navigates
    // meanwhile is asked again.
    bool waitFor(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // A click at the centre of the first element that the CSS selector finds, once there is one.
    void click(const std::string& selector);
    // The same for the element a script expression gives (one in a shadow root, say).
    void clickOn(const std::string& element);
    // A link dragged from another program, its address as a URI list, and dropped at the centre
    // of the element that a script expression gives.
    void drop(const std::string& element, const std::string& uri);
    // The addresses of the browser's pages: its tabs and windows.
    std::vector<std::string> pages() { return targets("page"); }
    // The addresses of the browser's targets of a type, such as "browser_ui" for pages of its own
    // interface.
    std::vector<std::string> targets(const std::string& type);
    // Text typed into the focused element.
    void type(const std::string& text);
    // A key such as "Enter", "ArrowDown" or "Escape" pressed and released.
    void press(const std::string& key);
    // The key of a letter from a to z pressed and released, typing it, as a keyboard does.
    void pressLetter(char letter);
    // The visible page as a PNG file.
    void screenshot(const std::filesystem::path& file);
    // The page laid out as in a window whose client area has that size, until resetViewport.
    void setViewport(int width, int height);
    void resetViewport();

private:
    // The element's centre, scrolled into view, once there is one.
    nlohmann::json centreOf(const std::string& element);

    DevToolsClient browser_;
    std::string session_;
};

} // namespace vx7::testing
