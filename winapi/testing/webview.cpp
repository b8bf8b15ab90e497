#include "winapi/testing/webview.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include "winapi/testing/pump.h"
#include "winapi/src/headless_engine.h"
#include "winapi/src/webview_failures.h"

namespace winapi::testing {

namespace {

using winapi::webview2::HeadlessEngine;
using winapi::webview2::ResourceAnswer;

std::shared_ptr<HeadlessEngine> engine()
{
    auto latest = HeadlessEngine::latest();
    if (!latest) {
        throw std::runtime_error("no headless web view");
    }
    return latest;
}

template <typename T>
T waitFor(const std::shared_ptr<std::optional<T>>& result, const char* what)
{
    if (!pumpUntil([&] { return result->has_value(); })) {
        throw std::runtime_error(std::string("the web view did not answer: ") + what);
    }
    return std::move(**result);
}

detail::WebViewCall toCall(WebViewFailure call)
{
    return static_cast<detail::WebViewCall>(static_cast<int>(call));
}

} // namespace

HeadlessWebView::HeadlessWebView()
{
    engine();
}

WebResourceOutcome HeadlessWebView::request(const std::string& uri)
{
    return request(PageRequest{uri});
}

WebResourceOutcome HeadlessWebView::request(const PageRequest& request)
{
    auto result = std::const_pointer_cast<std::optional<WebResourceOutcome>>(startRequest(request));
    return waitFor(result, "request");
}

std::shared_ptr<const std::optional<WebResourceOutcome>> HeadlessWebView::startRequest(const std::string& uri)
{
    return startRequest(PageRequest{uri});
}

std::shared_ptr<const std::optional<WebResourceOutcome>> HeadlessWebView::startRequest(const PageRequest& request)
{
    auto result = std::make_shared<std::optional<WebResourceOutcome>>();
    const webview2::ResourceRequest raised{request.uri, request.headers, request.context, request.sourceKind};
    engine()->raiseRequest(raised, [result](ResourceAnswer answer) {
        WebResourceOutcome outcome;
        switch (answer.kind) {
        case ResourceAnswer::Kind::Respond:
            outcome.kind = WebResourceOutcome::Kind::Answered;
            break;
        case ResourceAnswer::Kind::PassOn:
            outcome.kind = WebResourceOutcome::Kind::PassedOn;
            break;
        case ResourceAnswer::Kind::Fail:
            outcome.kind = WebResourceOutcome::Kind::Abandoned;
            break;
        }
        outcome.status = answer.status;
        outcome.reason = std::move(answer.reason);
        outcome.headers = std::move(answer.headers);
        outcome.body.assign(answer.body.begin(), answer.body.end());
        *result = std::move(outcome);
    });
    return result;
}

bool HeadlessWebView::navigate(const std::string& uri)
{
    auto result = std::make_shared<std::optional<bool>>();
    engine()->raiseNavigation(uri, [result](bool cancelled) { *result = cancelled; });
    return waitFor(result, "navigation");
}

bool HeadlessWebView::navigateFrame(const std::string& uri)
{
    auto result = std::make_shared<std::optional<bool>>();
    engine()->raiseFrameNavigation(uri, [result](bool cancelled) { *result = cancelled; });
    return waitFor(result, "frame navigation");
}

bool HeadlessWebView::openNewWindow(const std::string& uri)
{
    auto result = std::make_shared<std::optional<bool>>();
    engine()->raiseNewWindow(uri, [result](bool handled) { *result = handled; });
    return waitFor(result, "new window");
}

void HeadlessWebView::endBrowser()
{
    engine()->endBrowser();
}

HWND HeadlessWebView::parent() const
{
    return engine()->parent();
}

std::vector<PageNavigation> HeadlessWebView::navigations() const
{
    std::vector<PageNavigation> result;
    for (const auto& navigation : engine()->navigations()) {
        result.push_back({navigation.isHtml, navigation.content});
    }
    return result;
}

std::vector<std::string> HeadlessWebView::scripts() const
{
    return engine()->scripts();
}

std::optional<RECT> HeadlessWebView::bounds() const
{
    return engine()->bounds();
}

std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> HeadlessWebView::focusMoves() const
{
    return engine()->focusMoves();
}

bool HeadlessWebView::scriptEnabled() const
{
    return engine()->settings().scriptEnabled;
}

bool HeadlessWebView::defaultContextMenusEnabled() const
{
    return engine()->settings().defaultContextMenusEnabled;
}

bool HeadlessWebView::devToolsEnabled() const
{
    return engine()->settings().devToolsEnabled;
}

void makeHeadlessBrowserFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "webview2.conf") << "engine=headless\n";
}

void makeChromiumBrowserFolder(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "webview2.conf")
        << "engine=chromium\n"
        << "binary=/usr/lib/chromium/chromium\n"
        << "display=headless\n"
        << "arguments=\"--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE localhost , EXCLUDE 127.0.0.1\"\n";
}

ScopedWebViewFailure::ScopedWebViewFailure(WebViewFailure call, HRESULT code) : call_(call)
{
    detail::setWebViewFailure(toCall(call), code);
}

ScopedWebViewFailure::~ScopedWebViewFailure()
{
    detail::setWebViewFailure(toCall(call_), S_OK);
}

} // namespace winapi::testing
