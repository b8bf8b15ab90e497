#include "winapi/src/resource_request.h"

#include <cstring>

#include "winapi/src/utf.h"

namespace winapi::webview2 {

namespace {

class WebResourceRequest final : public com::Implements<ICoreWebView2WebResourceRequest> {
public:
    explicit WebResourceRequest(std::string uri) : uri_(std::move(uri)) {}
    HRESULT get_Uri(LPWSTR* uri) override { return taskMemoryString(detail::toUtf16(uri_), uri); }

private:
    std::string uri_;
};

class Deferral final : public com::Implements<ICoreWebView2Deferral> {
public:
    explicit Deferral(std::shared_ptr<PendingRequest> pending) : pending_(std::move(pending)) {}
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

std::vector<std::pair<std::string, std::string>> parseHeaderLines(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> headers;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        const std::string_view line = text.substr(0, end);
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

void PendingRequest::finish(bool completed)
{
    if (finished_) {
        return;
    }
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

WebResourceRequestedEventArgs::WebResourceRequestedEventArgs(std::string uri, std::shared_ptr<PendingRequest> pending)
    : uri_(std::move(uri)), pending_(std::move(pending))
{
}

HRESULT WebResourceRequestedEventArgs::get_Request(ICoreWebView2WebResourceRequest** request)
{
    if (request == nullptr) {
        return E_POINTER;
    }
    *request = new WebResourceRequest(uri_);
    return S_OK;
}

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

HRESULT WebResourceRequestedEventArgs::GetDeferral(ICoreWebView2Deferral** deferral)
{
    if (deferral == nullptr) {
        return E_POINTER;
    }
    pending_->markDeferred();
    *deferral = new Deferral(pending_);
    return S_OK;
}

HRESULT NewWindowRequestedEventArgs::get_Uri(LPWSTR* uri)
{
    return taskMemoryString(detail::toUtf16(uri_), uri);
}

HRESULT NewWindowRequestedEventArgs::put_Handled(BOOL handled)
{
    handled_ = handled != FALSE;
    return S_OK;
}

} // namespace winapi::webview2
