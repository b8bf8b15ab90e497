/*
 * Declares the COM environment, settings, web view and controller objects, each built over a
 * shared Engine. Environment makes the engines and response objects. A WebView owns its engine
 * reference, its filters and its handler maps, and also receives the engine's event callbacks.
 * Controller forwards bounds and focus calls to its WebView's engine. Settings holds a copy of the
 * engine settings and pushes the whole copy on every change.
 */
#pragma once

// The environment, controller, web view and settings objects over an engine.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winapi/src/event_loop.h"
#include "winapi/webview2.h"
#include "winapi/src/engine.h"
#include "winapi/src/engine_config.h"

namespace winapi::webview2 {

class Environment final : public com::Implements<ICoreWebView2Environment> {
public:
    Environment(EngineConfig config, std::filesystem::path profile, std::vector<std::string> browserArguments,
                std::shared_ptr<detail::EventLoop> loop);
    HRESULT CreateCoreWebView2Controller(HWND parentWindow,
                                         ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                      ICoreWebView2WebResourceResponse** response) override;

private:
    // Picks the engine type from config_ each time it is called, so every controller gets its own
    // engine.
    std::shared_ptr<Engine> makeEngine();

    EngineConfig config_;
    std::filesystem::path profile_;
    std::vector<std::string> browserArguments_;
    std::shared_ptr<detail::EventLoop> loop_;
};

class Settings final : public com::Implements<ICoreWebView2Settings> {
public:
    explicit Settings(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}
    HRESULT put_IsScriptEnabled(BOOL enabled) override;
    HRESULT put_AreDefaultContextMenusEnabled(BOOL enabled) override;
    HRESULT put_AreDevToolsEnabled(BOOL enabled) override;

private:
    std::shared_ptr<Engine> engine_;
    // Starts as a default EngineSettings and keeps every value set so far, because the whole
    // struct is sent to the engine on each change.
    EngineSettings settings_;
};

// EngineEvents is inherited privately, so the engine callbacks below are reachable only through
// the EngineEvents interface that the constructor registers with the engine.
class WebView final : public com::Implements<ICoreWebView2_22>, private EngineEvents {
public:
    WebView(std::shared_ptr<Engine> engine, winrt::com_ptr<Environment> environment);
    ~WebView() override;

    HRESULT get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT get_Source(LPWSTR* uri) override;
    HRESULT Navigate(LPCWSTR uri) override;
    HRESULT NavigateToString(LPCWSTR htmlContent) override;
    HRESULT ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                   EventRegistrationToken* token) override;
    HRESULT AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) override;
    HRESULT RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) override;
    HRESULT add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                     EventRegistrationToken* token) override;
    HRESULT add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                              EventRegistrationToken* token) override;
    HRESULT add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                   EventRegistrationToken* token) override;
    HRESULT add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token) override;
    HRESULT get_Environment(ICoreWebView2Environment** environment) override;

    // Used by Controller to forward bounds and focus calls.
    Engine& engine() { return *engine_; }

private:
    // Engine callbacks. Each one calls the matching handlers synchronously, and the bool results
    // tell the engine whether a handler cancelled or handled the event.
    void webResourceRequested(ResourceRequest request, std::function<void(ResourceAnswer)> answer) override;
    bool navigationStarting(std::string uri) override;
    bool frameNavigationStarting(std::string uri) override;
    bool newWindowRequested(std::string uri) override;
    void browserExited() override;
    HRESULT addFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds);
    bool matchesFilter(const ResourceRequest& request) const;
    // True when a handler cancelled the navigation.
    bool raiseNavigationStarting(
        const std::map<int64_t, winrt::com_ptr<ICoreWebView2NavigationStartingEventHandler>>& handlers, std::string uri);

    // A request filter. kinds is a bitmask, and the filter is erased once removal leaves it NONE.
    struct Filter {
        std::string uri;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds;
    };

    std::shared_ptr<Engine> engine_;
    // Held so get_Environment can return it, and so the environment outlives every view made from
    // it.
    winrt::com_ptr<Environment> environment_;
    winrt::com_ptr<Settings> settings_;
    // Kept in insertion order, so removal takes each kind from the oldest filter that holds it.
    std::vector<Filter> filters_;
    // One counter shared by all five handler maps below.
    int64_t nextToken_ = 1;
    std::map<int64_t, winrt::com_ptr<ICoreWebView2WebResourceRequestedEventHandler>> resourceHandlers_;
    std::map<int64_t, winrt::com_ptr<ICoreWebView2NewWindowRequestedEventHandler>> newWindowHandlers_;
    std::map<int64_t, winrt::com_ptr<ICoreWebView2ProcessFailedEventHandler>> processFailedHandlers_;
    std::map<int64_t, winrt::com_ptr<ICoreWebView2NavigationStartingEventHandler>> navigationHandlers_;
    std::map<int64_t, winrt::com_ptr<ICoreWebView2NavigationStartingEventHandler>> frameNavigationHandlers_;
};

class Controller final : public com::Implements<ICoreWebView2Controller> {
public:
    explicit Controller(winrt::com_ptr<WebView> webView) : webView_(std::move(webView)) {}
    HRESULT get_CoreWebView2(ICoreWebView2** webView) override;
    HRESULT put_Bounds(RECT bounds) override;
    HRESULT MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;

private:
    winrt::com_ptr<WebView> webView_;
};

} // namespace winapi::webview2
