// The web resource request bridge of WebView: requests of the application's page on the virtual
// origin are answered by the Router; those of any other document, frame or worker are refused.
// Every reply carries the content security policy.

#include <exception>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/frontend/request_url.h"
#include "src/frontend/response.h"
#include "src/frontend/win/web_view.h"
#include "src/platform/win/conversions.h"

namespace vx7::frontend::win {

using platform::win::toUtf8String;
using platform::win::toWideString;

std::string virtualOriginPath(std::string_view uri)
{
    // Only the origin itself: "http://vx7app.example/" and "http://vx7app:8080/" are other servers.
    if (!uri.starts_with(virtualOrigin)) {
        return {};
    }
    const std::string_view rest = uri.substr(virtualOrigin.size());
    if (rest.empty()) {
        return "/";
    }
    if (rest.front() == '/') {
        return std::string(rest);
    }
    if (rest.front() == '?' || rest.front() == '#') {
        std::string path(1, '/');
        path.append(rest);
        return path;
    }
    return {};
}

bool isApplicationPage(std::string_view uri)
{
    const std::string path = virtualOriginPath(uri);
    return std::string_view(path).substr(0, path.find_first_of("?#")) == "/index.html";
}

void WebView::setWebResourceRequestedEventHandler()
{
    // Requests of every source, so that a worker's is refused rather than sent to the network.
    const auto withSourceKinds = webview.try_as<ICoreWebView2_22>();
    const HRESULT filtered = withSourceKinds ? withSourceKinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                                   u"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                                   COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                                             : E_NOINTERFACE;
    if (FAILED(filtered)) {
        SPDLOG_ERROR("Failed to add WebResourceRequested filters with error code: {}", formatFailureCode(filtered));
        return;
    }
    const HRESULT added = webview->add_WebResourceRequested(
        Callback<ICoreWebView2WebResourceRequestedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                try {
                    handleWebResourceRequest(args);
                } catch (const std::exception& exception) {
                    SPDLOG_WARN("Failed handling web resource request: {}", exception.what());
                } catch (...) {
                    SPDLOG_WARN("Failed handling web resource request: Unknown exception");
                }
                return S_OK;
            })
            .get(),
        &webResourceRequestedToken);
    if (FAILED(added)) {
        SPDLOG_ERROR("Failed to add WebResourceRequested handler with error code: {}", formatFailureCode(added));
    }
}

void WebView::handleWebResourceRequest(ICoreWebView2WebResourceRequestedEventArgs* args)
{
    winrt::com_ptr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) {
        return;
    }
    LPWSTR wideUri = nullptr;
    if (FAILED(request->get_Uri(&wideUri)) || wideUri == nullptr) {
        return;
    }
    std::string uri = toUtf8String(wideUri);
    CoTaskMemFree(wideUri);

    std::string path = virtualOriginPath(uri);
    if (path.empty()) {
        return;
    }
    // Another page, frame or worker never reaches the local API.
    if (!isFromApplicationPage(args, request.get(), uri)) {
        SPDLOG_WARN("Refused a request from another page or frame: {}", maskPasswords(uri));
        args->put_Response(createWebResourceResponse({}, 403, "Forbidden", "").get());
        return;
    }
    winrt::com_ptr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
        return;
    }
    winrt::com_ptr<ICoreWebView2WebResourceRequestedEventArgs> keptArgs;
    keptArgs.copy_from(args);

    auto respond = [this, uri, keptArgs, deferral](Response response) {
        winrt::com_ptr<ICoreWebView2WebResourceResponse> answer;
        if (response.isError()) {
            SPDLOG_INFO("Failed routing uri: {} - error message: {}", maskPasswords(uri), response.errorMessage());
            answer = createWebResourceResponse({}, 404, "Not Found", "");
        } else {
            answer = createWebResourceResponse(response.body(), 200, "OK",
                                               fmt::format("Content-Type: {}", response.contentType()));
        }
        keptArgs->put_Response(answer.get());
        deferral->Complete();
    };
    auto onError = [uri](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            SPDLOG_WARN("Failed routing path {}: {}", maskPasswords(uri), exception.what());
        } catch (...) {
            SPDLOG_WARN("Failed routing path {}: Unknown exception", maskPasswords(uri));
        }
    };
    deferral = nullptr;
    detach(withErrorHandler(then(router.route(std::move(path)), std::move(respond)), std::move(onError)));
}

bool WebView::isFromApplicationPage(ICoreWebView2WebResourceRequestedEventArgs* args,
                                    ICoreWebView2WebResourceRequest* request, std::string_view uri)
{
    winrt::com_ptr<ICoreWebView2WebResourceRequestedEventArgs> kept;
    kept.copy_from(args);
    const auto withSourceKind = kept.try_as<ICoreWebView2WebResourceRequestedEventArgs2>();
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    if (!withSourceKind || FAILED(withSourceKind->get_RequestedSourceKind(&kind)) ||
        kind != COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT || FAILED(args->get_ResourceContext(&context))) {
        return false;
    }
    // A document request is the main frame's own navigation, which goes only to the application's
    // page; any other request is made by the document the main frame shows.
    if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT ? !isApplicationPage(uri) : !showsApplicationPage()) {
        return false;
    }
    winrt::com_ptr<ICoreWebView2HttpRequestHeaders> headers;
    BOOL hasOrigin = FALSE;
    if (FAILED(request->get_Headers(headers.put())) || !headers || FAILED(headers->Contains(u"Origin", &hasOrigin))) {
        return false;
    }
    if (!hasOrigin) {
        return true;
    }
    LPWSTR origin = nullptr;
    if (FAILED(headers->GetHeader(u"Origin", &origin)) || origin == nullptr) {
        return false;
    }
    const bool own = toUtf8String(origin) == virtualOrigin;
    CoTaskMemFree(origin);
    return own;
}

bool WebView::showsApplicationPage()
{
    LPWSTR source = nullptr;
    if (FAILED(webview->get_Source(&source)) || source == nullptr) {
        return false;
    }
    const std::string address = toUtf8String(source);
    CoTaskMemFree(source);
    return isApplicationPage(address) || (!loadingPage.empty() && address == loadingPage);
}

winrt::com_ptr<ICoreWebView2WebResourceResponse> WebView::createWebResourceResponse(std::span<const uint8_t> body,
                                                                                    int statusCode,
                                                                                    std::string_view reasonPhrase,
                                                                                    std::string_view headers)
{
    winrt::com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
    if (!stream) {
        SPDLOG_INFO("Could not create stream from route response. Error code: {}", formatFailureCode(E_OUTOFMEMORY));
        statusCode = 500;
        reasonPhrase = "Internal Server Error";
    }
    std::string allHeaders(headers);
    if (!allHeaders.empty()) {
        allHeaders += "\r\n";
    }
    allHeaders += fmt::format("Content-Security-Policy: {}", contentSecurityPolicy);
    winrt::com_ptr<ICoreWebView2WebResourceResponse> response;
    environment->CreateWebResourceResponse(stream.get(), statusCode, toWideString(reasonPhrase).c_str(),
                                           toWideString(allHeaders).c_str(), response.put());
    return response;
}

} // namespace vx7::frontend::win
