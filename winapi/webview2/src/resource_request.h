#pragma once

// The event arguments of intercepted requests and new-window requests, and the responses the
// page's handler makes.

#include <functional>
#include <memory>
#include <string>

#include "winapi/webview2.h"
#include "winapi/src/engine.h"

namespace winapi::webview2 {

// A NUL-terminated UTF-16 copy of the text in task memory, for get_ calls.
HRESULT taskMemoryString(std::u16string_view text, LPWSTR* out);

class WebResourceResponse final : public com::Implements<ICoreWebView2WebResourceResponse> {
public:
    WebResourceResponse(std::vector<uint8_t> body, int status, std::string reason, std::string headers);
    ResourceAnswer answer() const;

private:
    ResourceAnswer answer_;
};

// One intercepted request until the browser gets its answer: at once when the handler took no
// deferral, else when the deferral completes; a deferral released without completing fails it.
class PendingRequest {
public:
    explicit PendingRequest(std::function<void(ResourceAnswer)> answer) : answer_(std::move(answer)) {}
    void setResponse(winrt::com_ptr<WebResourceResponse> response) { response_ = std::move(response); }
    void markDeferred() { deferred_ = true; }
    bool deferred() const { return deferred_; }
    // completed false: the request fails in the browser.
    void finish(bool completed);

private:
    std::function<void(ResourceAnswer)> answer_;
    winrt::com_ptr<WebResourceResponse> response_;
    bool deferred_ = false;
    bool finished_ = false;
};

class WebResourceRequestedEventArgs final : public com::Implements<ICoreWebView2WebResourceRequestedEventArgs2> {
public:
    WebResourceRequestedEventArgs(ResourceRequest request, std::shared_ptr<PendingRequest> pending);
    HRESULT get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;
    HRESULT put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind) override;

private:
    ResourceRequest request_;
    std::shared_ptr<PendingRequest> pending_;
};

class NavigationStartingEventArgs final : public com::Implements<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStartingEventArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT get_Uri(LPWSTR* uri) override;
    HRESULT put_Cancel(BOOL cancel) override;
    HRESULT get_Cancel(BOOL* cancel) override;
    bool cancelled() const { return cancelled_; }

private:
    std::string uri_;
    bool cancelled_ = false;
};

class NewWindowRequestedEventArgs final : public com::Implements<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowRequestedEventArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT get_Uri(LPWSTR* uri) override;
    HRESULT put_Handled(BOOL handled) override;
    bool handled() const { return handled_; }

private:
    std::string uri_;
    bool handled_ = false;
};

} // namespace winapi::webview2
