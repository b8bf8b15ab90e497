#pragma once

// The embedded browser control: environment, controller, web view and their events, shaped as
// the browser control's COM interfaces. Events and completions run on the thread that created
// the environment, from its message loop (a window-targeted message, so modal loops run them
// too). Two engines stand behind these interfaces, chosen by the file "webview2.conf" in the
// browser folder: "engine=headless" (an in-process browser that tests drive through
// winapi/testing) or "engine=chromium" with "binary=<path>" (Chromium over the DevTools
// protocol on a pipe).

#include <cstdint>
#include <string>

#include "winapi/stream.h"
#include "winapi/unknown.h"
#include "winapi/window.h"

struct EventRegistrationToken {
    int64_t value;
};

enum COREWEBVIEW2_MOVE_FOCUS_REASON {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// The stand-in reports only BROWSER_PROCESS_EXITED: the browser ended (closed, crashed or
// killed), and the web view cannot be used any more.
enum COREWEBVIEW2_PROCESS_FAILED_KIND {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
    COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
    COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
    COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
    COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// What a request loads: the context a filter names, and the one a request reports.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1, // a frame's document: a navigation
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
};

// Who made a request, as flags: a document (the page, its frames and their dedicated workers),
// a shared worker or a service worker.
enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS : uint32_t {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 2,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 4,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = 0xFFFFFFFF,
};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

struct ICoreWebView2Settings : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x01}};
    using Base = IUnknown;
    virtual HRESULT put_IsScriptEnabled(BOOL enabled) = 0;
    virtual HRESULT put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    virtual HRESULT put_AreDevToolsEnabled(BOOL enabled) = 0;
};

struct ICoreWebView2Deferral : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x02}};
    using Base = IUnknown;
    virtual HRESULT Complete() = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x10}};
    using Base = IUnknown;
    // Names compare without regard to case. *value is freed with CoTaskMemFree;
    // E_INVALIDARG when the request has no such header.
    virtual HRESULT GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT Contains(LPCWSTR name, BOOL* contains) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x03}};
    using Base = IUnknown;
    // *uri is freed with CoTaskMemFree.
    virtual HRESULT get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

struct ICoreWebView2WebResourceResponse : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x04}};
    using Base = IUnknown;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x05}};
    using Base = IUnknown;
    virtual HRESULT get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
    virtual HRESULT put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // The browser waits for the request until Complete; releasing every reference of the
    // deferral without Complete fails the request.
    virtual HRESULT GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs2 : ICoreWebView2WebResourceRequestedEventArgs {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x11}};
    using Base = ICoreWebView2WebResourceRequestedEventArgs;
    // One of the kinds: who made the request.
    virtual HRESULT get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) = 0;
};

// A navigation of the main frame or of a child frame, raised before it leaves the frame's current
// document; a cancelled navigation leaves the frame as it is.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x12}};
    using Base = IUnknown;
    virtual HRESULT get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT put_Cancel(BOOL cancel) = 0;
    virtual HRESULT get_Cancel(BOOL* cancel) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x13}};
    using Base = IUnknown;
    virtual HRESULT Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x06}};
    using Base = IUnknown;
    virtual HRESULT get_Uri(LPWSTR* uri) = 0;
    // Handled: the browser opens no window.
    virtual HRESULT put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x14}};
    using Base = IUnknown;
    virtual HRESULT get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x15}};
    using Base = IUnknown;
    virtual HRESULT Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x07}};
    using Base = IUnknown;
    virtual HRESULT Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x08}};
    using Base = IUnknown;
    virtual HRESULT Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x09}};
    using Base = IUnknown;
    // resultObjectAsJson: the script's value as JSON ("null" when it threw or has none).
    virtual HRESULT Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

struct ICoreWebView2 : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x0a}};
    using Base = IUnknown;
    virtual HRESULT get_Settings(ICoreWebView2Settings** settings) = 0;
    // The address of the main frame's current document ("about:blank" before the first one);
    // *uri is freed with CoTaskMemFree.
    virtual HRESULT get_Source(LPWSTR* uri) = 0;
    virtual HRESULT Navigate(LPCWSTR uri) = 0;
    virtual HRESULT NavigateToString(LPCWSTR htmlContent) = 0;
    virtual HRESULT ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    virtual HRESULT add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                           EventRegistrationToken* token) = 0;
    // uri: "*" matches every address; otherwise the address must equal it. Only the documents'
    // requests match (not those of shared or service workers).
    virtual HRESULT AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                             EventRegistrationToken* token) = 0;
    // Raised on the creating thread when the browser has ended without being asked to.
    virtual HRESULT add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                      EventRegistrationToken* token) = 0;
    // Also raised for the host's own Navigate and NavigateToString (a "data:" address).
    virtual HRESULT add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                           EventRegistrationToken* token) = 0;
    // The navigations of every child frame (iframe) of the page, before the frame's document is
    // requested.
    virtual HRESULT add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                EventRegistrationToken* token) = 0;
};

struct ICoreWebView2_2 : ICoreWebView2 {
    static constexpr IID iid{0x9E8F0CF8, 0xE670, 0x4B5E, {0xB2, 0xBC, 0x73, 0xE0, 0x61, 0xE3, 0x18, 0x4C}};
    using Base = ICoreWebView2;
    virtual HRESULT get_Environment(ICoreWebView2Environment** environment) = 0;
};

// Each revision of the browser object extends the one before it. The revisions between 2 and 22
// carry none of their members here: the program calls none of them.
struct ICoreWebView2_3 : ICoreWebView2_2 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x17}};
    using Base = ICoreWebView2_2;
};

struct ICoreWebView2_4 : ICoreWebView2_3 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x18}};
    using Base = ICoreWebView2_3;
};

struct ICoreWebView2_5 : ICoreWebView2_4 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x19}};
    using Base = ICoreWebView2_4;
};

struct ICoreWebView2_6 : ICoreWebView2_5 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x1a}};
    using Base = ICoreWebView2_5;
};

struct ICoreWebView2_7 : ICoreWebView2_6 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x1b}};
    using Base = ICoreWebView2_6;
};

struct ICoreWebView2_8 : ICoreWebView2_7 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x1c}};
    using Base = ICoreWebView2_7;
};

struct ICoreWebView2_9 : ICoreWebView2_8 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x1d}};
    using Base = ICoreWebView2_8;
};

struct ICoreWebView2_10 : ICoreWebView2_9 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x1e}};
    using Base = ICoreWebView2_9;
};

struct ICoreWebView2_11 : ICoreWebView2_10 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x1f}};
    using Base = ICoreWebView2_10;
};

struct ICoreWebView2_12 : ICoreWebView2_11 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x20}};
    using Base = ICoreWebView2_11;
};

struct ICoreWebView2_13 : ICoreWebView2_12 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x21}};
    using Base = ICoreWebView2_12;
};

struct ICoreWebView2_14 : ICoreWebView2_13 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x22}};
    using Base = ICoreWebView2_13;
};

struct ICoreWebView2_15 : ICoreWebView2_14 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x23}};
    using Base = ICoreWebView2_14;
};

struct ICoreWebView2_16 : ICoreWebView2_15 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x24}};
    using Base = ICoreWebView2_15;
};

struct ICoreWebView2_17 : ICoreWebView2_16 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x25}};
    using Base = ICoreWebView2_16;
};

struct ICoreWebView2_18 : ICoreWebView2_17 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x26}};
    using Base = ICoreWebView2_17;
};

struct ICoreWebView2_19 : ICoreWebView2_18 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x27}};
    using Base = ICoreWebView2_18;
};

struct ICoreWebView2_20 : ICoreWebView2_19 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x28}};
    using Base = ICoreWebView2_19;
};

struct ICoreWebView2_21 : ICoreWebView2_20 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x29}};
    using Base = ICoreWebView2_20;
};

// Filters that also name who made the request.
struct ICoreWebView2_22 : ICoreWebView2_21 {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x16}};
    using Base = ICoreWebView2_21;
    virtual HRESULT AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
    // Takes the kinds away from filters added with the same address and context, one addition per
    // kind; a filter keeps the kinds not named. E_INVALIDARG, and nothing removed, when a kind
    // named is not in such a filter.
    virtual HRESULT RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};

struct ICoreWebView2Controller : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x0b}};
    using Base = IUnknown;
    virtual HRESULT get_CoreWebView2(ICoreWebView2** webView) = 0;
    // Relative to the parent window's client area.
    virtual HRESULT put_Bounds(RECT bounds) = 0;
    virtual HRESULT MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x0c}};
    using Base = IUnknown;
    virtual HRESULT Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

struct ICoreWebView2Environment : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x0d}};
    using Base = IUnknown;
    virtual HRESULT CreateCoreWebView2Controller(HWND parentWindow,
                                                 ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // headers: header lines separated by "\r\n".
    virtual HRESULT CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
                                              ICoreWebView2WebResourceResponse** response) = 0;
};

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x0e}};
    using Base = IUnknown;
    virtual HRESULT Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

struct ICoreWebView2EnvironmentOptions : IUnknown {
    static constexpr IID iid{0x7a1c5f01, 0x3b10, 0x4c3e, {0x9d, 0x01, 0x56, 0x11, 0x0a, 0x7e, 0x20, 0x0f}};
    using Base = IUnknown;
    // Split like a command line and passed to the browser.
    virtual HRESULT put_AdditionalBrowserArguments(LPCWSTR arguments) = 0;
    virtual HRESULT get_AdditionalBrowserArguments(LPWSTR* arguments) = 0;
    virtual HRESULT get_TargetCompatibleBrowserVersion(LPWSTR* version) = 0;
};

// The loader's options object (made with winrt::make_self).
class CoreWebView2EnvironmentOptions : public winapi::com::Implements<ICoreWebView2EnvironmentOptions> {
public:
    HRESULT put_AdditionalBrowserArguments(LPCWSTR arguments) override;
    HRESULT get_AdditionalBrowserArguments(LPWSTR* arguments) override;
    HRESULT get_TargetCompatibleBrowserVersion(LPWSTR* version) override;

private:
    std::u16string additionalBrowserArguments_;
};

// S_OK, and the handler is called later with the environment or the failure; or a failure code
// at once (no handler call): E_POINTER for a null handler, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when the browser folder holds no browser.
HRESULT CreateCoreWebView2EnvironmentWithOptions(PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
                                                 ICoreWebView2EnvironmentOptions* options,
                                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
