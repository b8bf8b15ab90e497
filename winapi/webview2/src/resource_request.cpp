/*
 * Implements the COM objects handed to page handlers when a request is intercepted, a navigation
 * starts or a new window is requested, plus helpers for task-memory strings, HTML data URIs and
 * header-line parsing. An intercepted request is carried by WebResourceRequestedEventArgs, which
 * shares one PendingRequest with every Deferral it hands out. put_Response stores a
 * WebResourceResponse on that PendingRequest, and PendingRequest::finish turns it into a
 * ResourceAnswer and calls the stored callback; only the first finish call has any effect. A
 * Deferral that is completed finishes with success, and one released without Complete finishes
 * with failure. The navigation and new-window args only record flags that the raiser reads back
 * after its handlers have run.
 */
#include "winapi/src/resource_request.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "winapi/src/utf.h"

namespace winapi::webview2 {

namespace {

// Compares header names ASCII case-insensitively, so "Content-Type" matches "content-type". Names
// of different lengths never match. Bytes outside A–Z, including non-ASCII UTF-8 bytes, must be
// identical.
bool sameHeaderName(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Read-only header view over its own copy of the request's name/value pairs. Lookups stop at the
// first pair whose name matches, so a header that appears twice only ever yields its first value.
class HttpRequestHeaders final : public com::Implements<ICoreWebView2HttpRequestHeaders> {
public:
    explicit HttpRequestHeaders(std::vector<std::pair<std::string, std::string>> headers)
        : headers_(std::move(headers))
    {
    }
    HRESULT GetHeader(LPCWSTR name, LPWSTR* value) override
    {
        if (name == nullptr || value == nullptr) {
            return E_POINTER;
        }
        const auto* found = find(name);
        // A missing header yields a null out-string and E_INVALIDARG, not an empty string, so
        // callers must check the result before using the value.
        if (found == nullptr) {
            *value = nullptr;
            return E_INVALIDARG;
        }
        // The value is copied into CoTaskMemAlloc memory, which the COM caller owns and frees with
        // CoTaskMemFree.
        return taskMemoryString(detail::toUtf16(*found), value);
    }
    HRESULT Contains(LPCWSTR name, BOOL* contains) override
    {
        if (name == nullptr || contains == nullptr) {
            return E_POINTER;
        }
        *contains = find(name) != nullptr ? TRUE : FALSE;
        return S_OK;
    }

private:
    const std::string* find(LPCWSTR name) const
    {
        // The wide name is converted to UTF-8 so that it can be compared with the stored names,
        // which are kept as UTF-8.
        const std::string wanted = detail::toUtf8(detail::fromWide(name));
        for (const auto& [header, value] : headers_) {
            if (sameHeaderName(header, wanted)) {
                return &value;
            }
        }
        return nullptr;
    }
    std::vector<std::pair<std::string, std::string>> headers_;
};

class WebResourceRequest final : public com::Implements<ICoreWebView2WebResourceRequest> {
public:
    // The request is copied, so this object stays usable after the event args that produced it are
    // gone.
    explicit WebResourceRequest(const ResourceRequest& request) : request_(request) {}
    HRESULT get_Uri(LPWSTR* uri) override { return taskMemoryString(detail::toUtf16(request_.uri), uri); }
    // Each call builds a fresh header object over another copy of the request's headers.
    HRESULT get_Headers(ICoreWebView2HttpRequestHeaders** headers) override
    {
        if (headers == nullptr) {
            return E_POINTER;
        }
        *headers = new HttpRequestHeaders(request_.headers);
        return S_OK;
    }

private:
    ResourceRequest request_;
};

// Holds the shared PendingRequest, so the request can be answered after the event args have been
// released.
class Deferral final : public com::Implements<ICoreWebView2Deferral> {
public:
    explicit Deferral(std::shared_ptr<PendingRequest> pending) : pending_(std::move(pending)) {}
    // Dropping the deferral without calling Complete fails the request. After Complete, this call
    // does nothing, because finish acts only once.
    ~Deferral() override { pending_->finish(false); }
    HRESULT Complete() override
    {
        pending_->finish(true);
        return S_OK;
    }

private:
    std::shared_ptr<PendingRequest> pending_;
};

} // namespace

// Allocates one WCHAR more than the text needs, to hold the terminator: "abc" takes 4 WCHARs (8
// bytes). If the allocation fails, *out is set to null and E_OUTOFMEMORY is returned.
HRESULT taskMemoryString(std::u16string_view text, LPWSTR* out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    auto* memory = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (memory == nullptr) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    std::memcpy(memory, text.data(), text.size() * sizeof(WCHAR));
    memory[text.size()] = u'\0';
    *out = memory;
    return S_OK;
}

std::string htmlDataUri(std::string_view html)
{
    // Base64 output has 4 characters for every 3 input bytes, rounded up: 5 HTML bytes give
    // 4*((5+2)/3) = 8 characters.
    std::string encoded(4 * ((html.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                        reinterpret_cast<const unsigned char*>(html.data()), static_cast<int>(html.size()));
    // The string is trimmed to the length EVP_EncodeBlock reports, and a negative result leaves it
    // empty. Empty HTML therefore yields the bare prefix.
    encoded.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return "data:text/html;charset=utf-8;base64," + encoded;
}

// Splits the text on CRLF and keeps every line that has a colon after at least one name character.
// Leading spaces and tabs are stripped from the value, while trailing whitespace and the name are
// kept as written. For example, "A: 1\r\nbad\r\n:x\r\nB:\t2" gives {A,"1"} and {B,"2"}, and a last
// line without a CRLF is still parsed.
std::vector<std::pair<std::string, std::string>> parseHeaderLines(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> headers;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
        // Steps past the CRLF. When no CRLF remains, the rest of the text was the last line and
        // the loop ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

WebResourceResponse::WebResourceResponse(std::vector<uint8_t> body, int status, std::string reason,
                                         std::string headers)
{
    answer_.kind = ResourceAnswer::Kind::Respond;
    answer_.status = status;
    answer_.reason = std::move(reason);
    answer_.headers = std::move(headers);
    answer_.body = std::move(body);
}

ResourceAnswer WebResourceResponse::answer() const
{
    return answer_;
}

// Only the first call has any effect. A false argument answers Fail; a true one answers with the
// stored response, or with a default ResourceAnswer when none was set.
void PendingRequest::finish(bool completed)
{
    if (finished_) {
        return;
    }
    // Set before the callback runs, so a finish reached again from inside the callback returns at
    // once.
    finished_ = true;
    ResourceAnswer answer;
    if (!completed) {
        answer.kind = ResourceAnswer::Kind::Fail;
    } else if (response_) {
        answer = response_->answer();
    }
    auto call = std::move(answer_);
    call(std::move(answer));
}

WebResourceRequestedEventArgs::WebResourceRequestedEventArgs(ResourceRequest request,
                                                             std::shared_ptr<PendingRequest> pending)
    : request_(std::move(request)), pending_(std::move(pending))
{
}

HRESULT WebResourceRequestedEventArgs::get_Request(ICoreWebView2WebResourceRequest** request)
{
    if (request == nullptr) {
        return E_POINTER;
    }
    *request = new WebResourceRequest(request_);
    return S_OK;
}

HRESULT WebResourceRequestedEventArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context)
{
    if (context == nullptr) {
        return E_POINTER;
    }
    *context = request_.context;
    return S_OK;
}

HRESULT WebResourceRequestedEventArgs::get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* kind)
{
    if (kind == nullptr) {
        return E_POINTER;
    }
    *kind = request_.sourceKind;
    return S_OK;
}

// Passing null clears any earlier response, so the request then finishes with the default answer.
HRESULT WebResourceRequestedEventArgs::put_Response(ICoreWebView2WebResourceResponse* response)
{
    winrt::com_ptr<WebResourceResponse> ours;
    if (response != nullptr) {
        // Only responses made by the environment carry an answer.
        ours.copy_from(dynamic_cast<WebResourceResponse*>(response));
        if (!ours) {
            return E_INVALIDARG;
        }
    }
    pending_->setResponse(std::move(ours));
    return S_OK;
}

// Marking the request deferred stops webResourceRequested from finishing it once the handlers
// return. Every call makes another Deferral over the same PendingRequest, and the first one to
// complete or be released decides the answer.
HRESULT WebResourceRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** deferral)
{
    if (deferral == nullptr) {
        return E_POINTER;
    }
    pending_->markDeferred();
    *deferral = new Deferral(pending_);
    return S_OK;
}

HRESULT NavigationStartingEventArgs::get_Uri(LPWSTR* uri)
{
    return taskMemoryString(detail::toUtf16(uri_), uri);
}

// Any nonzero BOOL counts as cancel. A later handler can reset it, because all handlers share one
// args object.
HRESULT NavigationStartingEventArgs::put_Cancel(BOOL cancel)
{
    cancelled_ = cancel != FALSE;
    return S_OK;
}

HRESULT NavigationStartingEventArgs::get_Cancel(BOOL* cancel)
{
    if (cancel == nullptr) {
        return E_POINTER;
    }
    *cancel = cancelled_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT NewWindowRequestedEventArgs::get_Uri(LPWSTR* uri)
{
    return taskMemoryString(detail::toUtf16(uri_), uri);
}

// Any nonzero value counts as handled, and the last handler to set it wins.
HRESULT NewWindowRequestedEventArgs::put_Handled(BOOL handled)
{
    handled_ = handled != FALSE;
    return S_OK;
}

} // namespace winapi::webview2
