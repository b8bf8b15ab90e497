#pragma once

// What a browser engine does behind the web view's interfaces. Engines call back on the thread
// that created the environment, from its message loop.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "winapi/webview2.h"

namespace winapi::webview2 {

// How the browser finishes an intercepted request.
struct ResourceAnswer {
    enum class Kind { Respond, PassOn, Fail };
    Kind kind = Kind::PassOn;
    int status = 0;
    std::string reason;
    std::string headers; // header lines separated by "\r\n"
    std::vector<uint8_t> body;
};

// Header lines as name and value pairs.
std::vector<std::pair<std::string, std::string>> parseHeaderLines(std::string_view text);

// A request of the page as the engine intercepted it: what it loads and who made it.
struct ResourceRequest {
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sourceKind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
};

// The address of the page before its first document.
inline constexpr std::string_view blankPage = "about:blank";

// The address that NavigateToString reports and loads.
std::string htmlDataUri(std::string_view html);

struct EngineSettings {
    bool scriptEnabled = true;
    bool defaultContextMenusEnabled = true;
    bool devToolsEnabled = true;
};

// Implemented by the web view object.
class EngineEvents {
public:
    virtual ~EngineEvents() = default;
    // answer is called once with the outcome.
    virtual void webResourceRequested(ResourceRequest request, std::function<void(ResourceAnswer)> answer) = 0;
    // True when the page's handler cancelled the main frame's navigation to the address.
    virtual bool navigationStarting(std::string uri) = 0;
    // The same for a child frame's navigation.
    virtual bool frameNavigationStarting(std::string uri) = 0;
    // True when the page's handler marked the request handled (no window opens).
    virtual bool newWindowRequested(std::string uri) = 0;
    // The browser ended after the page could be used; nothing of it works any more.
    virtual void browserExited() = 0;
};

class Engine {
public:
    virtual ~Engine() = default;

    // Starts the page; done(S_OK) once it can be used, or done(failure).
    virtual void start(HWND parent, std::function<void(HRESULT)> done) = 0;
    virtual HRESULT navigate(const std::string& uri) = 0;
    virtual HRESULT navigateToString(const std::string& html) = 0;
    virtual HRESULT executeScript(const std::string& script, std::function<void(HRESULT, std::string)> done) = 0;
    virtual HRESULT setBounds(const RECT& bounds) = 0;
    virtual HRESULT moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual void applySettings(const EngineSettings& settings) = 0;
    // From the first filter on, requests reach EngineEvents::webResourceRequested.
    virtual void interceptRequests() = 0;
    // From the first NavigationStarting handler on, the page's own navigations of the main frame
    // reach EngineEvents::navigationStarting (the web view raises the host's).
    virtual void watchNavigations() = 0;
    // From the first FrameNavigationStarting handler on, child frames' navigations reach
    // EngineEvents::frameNavigationStarting, and a child frame whose document the handler did not
    // let through gets no request raised.
    virtual void watchFrameNavigations() = 0;
    // The address of the main frame's current document; an engine may take it up as soon as it
    // hands the document over, before the browser reports it shown.
    virtual std::string source() const = 0;

    void setEvents(EngineEvents* events) { events_ = events; }

protected:
    EngineEvents* events_ = nullptr;
};

} // namespace winapi::webview2
