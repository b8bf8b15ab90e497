#pragma once

// Drives the headless browser engine: the page's requests and new windows, what the page was
// told, and failures of the browser control's calls.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "winapi/webview2.h"

namespace winapi::testing {

struct WebResourceOutcome {
    enum class Kind { Answered, PassedOn, Abandoned };
    Kind kind = Kind::PassedOn;
    int status = 0;
    std::string reason;
    std::string headers;
    std::string body;
};

// A request as the page makes it, with its headers: what it loads (a fetch of the page's script
// unless told) and who made it (a document unless told).
struct PageRequest {
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sourceKind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

struct PageNavigation {
    bool isHtml; // NavigateToString
    std::string content;
};

// The newest headless web view of the process (tests make one at a time). Every call must come
// from the thread that created it; the calls that wait pump its message loop (10 s at most, then
// std::runtime_error).
class HeadlessWebView {
public:
    // Throws std::runtime_error when no headless web view is alive.
    HeadlessWebView();

    // The page requests the address: the answer of the web view's handler.
    WebResourceOutcome request(const std::string& uri);
    WebResourceOutcome request(const PageRequest& request);
    // The same without waiting: the outcome is there once the handler has answered.
    std::shared_ptr<const std::optional<WebResourceOutcome>> startRequest(const std::string& uri);
    std::shared_ptr<const std::optional<WebResourceOutcome>> startRequest(const PageRequest& request);
    // The page navigates its main frame: true when the handler cancelled the navigation (the
    // page stays), else it is among the navigations and the page's address.
    bool navigate(const std::string& uri);
    // A child frame of the page navigates: true when the handler cancelled the navigation.
    bool navigateFrame(const std::string& uri);
    // The page opens a window: true when the handler marked it handled.
    bool openNewWindow(const std::string& uri);
    // The browser ends as a killed one does: the web view's process-failed handlers run from the
    // thread's loop. Does not wait.
    void endBrowser();

    HWND parent() const;
    std::vector<PageNavigation> navigations() const;
    std::vector<std::string> scripts() const;
    std::optional<RECT> bounds() const;
    std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focusMoves() const;
    bool scriptEnabled() const;
    bool defaultContextMenusEnabled() const;
    bool devToolsEnabled() const;
};

// Writes the engine file of a browser folder (made if missing): the headless engine, or Debian's
// Chromium without a window and without name resolution beyond loopback.
void makeHeadlessBrowserFolder(const std::filesystem::path& folder);
void makeChromiumBrowserFolder(const std::filesystem::path& folder);

enum class WebViewFailure {
    CreateEnvironment,     // the creation call returns the code
    EnvironmentCompleted,  // the environment handler gets the code
    ControllerCompleted,   // the controller handler gets the code
    AddFilter,
    AddNewWindowRequested,
    AddWebResourceRequested,
    Navigate,
    NavigateToString,
    ExecuteScript,          // the call returns the code
    ExecuteScriptCompleted, // the completion handler gets the code
    CreateMemStream,        // SHCreateMemStream returns null
};

// Makes the call fail with the code until the end of the scope.
class ScopedWebViewFailure {
public:
    ScopedWebViewFailure(WebViewFailure call, HRESULT code);
    ~ScopedWebViewFailure();
    ScopedWebViewFailure(const ScopedWebViewFailure&) = delete;
    ScopedWebViewFailure& operator=(const ScopedWebViewFailure&) = delete;

private:
    WebViewFailure call_;
};

} // namespace winapi::testing
