/*
 * Provides the environment, controller, web view and settings objects that sit on an engine, which
 * is either Chromium or headless depending on the configuration. CreateCoreWebView2Controller
 * makes and starts an engine and, once it reports success, builds a WebView and a Controller on
 * it. The WebView is the engine's event sink for its whole lifetime and turns engine callbacks
 * into handler calls. Handlers are kept per event in maps keyed by one shared, increasing token
 * counter, and each raise calls a copy of its map. Request filters decide which intercepted
 * requests reach the resource handlers, and several calls consult injectedWebViewFailure, whose
 * failure HRESULT replaces the normal result.
 */
#include "winapi/src/web_view.h"

#include <algorithm>
#include <utility>

#include "winapi/src/utf.h"
#include "winapi/src/chromium_engine.h"
#include "winapi/src/headless_engine.h"
#include "winapi/src/resource_request.h"
#include "winapi/src/webview_failures.h"

namespace winapi::webview2 {

using detail::injectedWebViewFailure;
using detail::WebViewCall;

namespace {

// In the code shown, this is only created by browserExited, always with the browser-process-exited
// kind.
class ProcessFailedEventArgs final : public com::Implements<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override
    {
        if (kind == nullptr) {
            return E_POINTER;
        }
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

} // namespace

Environment::Environment(EngineConfig config, std::filesystem::path profile,
                         std::vector<std::string> browserArguments, std::shared_ptr<detail::EventLoop> loop)
    : config_(std::move(config)),
      profile_(std::move(profile)),
      browserArguments_(std::move(browserArguments)),
      loop_(std::move(loop))
{
}

// Only the Chromium kind gets a Chromium engine; every other kind gets a headless engine on the
// same event loop.
std::shared_ptr<Engine> Environment::makeEngine()
{
    if (config_.kind == EngineConfig::Kind::Chromium) {
        return ChromiumEngine::make(config_, profile_, browserArguments_, loop_);
    }
    return HeadlessEngine::make(loop_);
}

HRESULT Environment::CreateCoreWebView2Controller(HWND parentWindow,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler)
{
    if (handler == nullptr) {
        return E_POINTER;
    }
    // The handler, this environment and the engine are all captured by the start callback, which
    // keeps them alive until the asynchronous start reports back.
    winrt::com_ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> keptHandler;
    keptHandler.copy_from(handler);
    winrt::com_ptr<Environment> self;
    self.copy_from(this);
    std::shared_ptr<Engine> engine = makeEngine();
    engine->start(parentWindow, [engine, self, keptHandler](HRESULT code) {
        // An injected failure overrides even a successful start, and the handler then receives a
        // null controller.
        const HRESULT injected = injectedWebViewFailure(WebViewCall::ControllerCompleted);
        if (FAILED(injected)) {
            code = injected;
        }
        if (FAILED(code)) {
            keptHandler->Invoke(code, nullptr);
            return;
        }
        auto webView = winrt::make_self<WebView>(engine, self);
        auto controller = winrt::make_self<Controller>(webView);
        keptHandler->Invoke(S_OK, controller.get());
    });
    // S_OK only means the start was requested; the outcome reaches the caller through the handler.
    return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                                               LPCWSTR headers, ICoreWebView2WebResourceResponse** response)
{
    if (response == nullptr) {
        return E_POINTER;
    }
    std::vector<uint8_t> body;
    if (content != nullptr) {
        // Reads the stream in 16 KiB chunks until a read comes back short. For 20000 bytes, the
        // reads return 16384 and then 3616, which ends the loop. For exactly 16384 bytes, a second
        // read returning 0 ends it. A failing Read returns its code and leaves *response
        // untouched. A null stream gives an empty body.
        uint8_t buffer[16384];
        ULONG read = 0;
        do {
            const HRESULT code = content->Read(buffer, sizeof buffer, &read);
            if (FAILED(code)) {
                return code;
            }
            body.insert(body.end(), buffer, buffer + read);
        } while (read == sizeof buffer);
    }
    *response = new WebResourceResponse(std::move(body), statusCode, detail::toUtf8(detail::fromWide(reasonPhrase)),
                                        detail::toUtf8(detail::fromWide(headers)));
    return S_OK;
}

// Each setter updates the cached copy and then pushes the whole settings struct to the engine, so
// values set earlier are sent again with it.
HRESULT Settings::put_IsScriptEnabled(BOOL enabled)
{
    settings_.scriptEnabled = enabled != FALSE;
    engine_->applySettings(settings_);
    return S_OK;
}

HRESULT Settings::put_AreDefaultContextMenusEnabled(BOOL enabled)
{
    settings_.defaultContextMenusEnabled = enabled != FALSE;
    engine_->applySettings(settings_);
    return S_OK;
}

HRESULT Settings::put_AreDevToolsEnabled(BOOL enabled)
{
    settings_.devToolsEnabled = enabled != FALSE;
    engine_->applySettings(settings_);
    return S_OK;
}

WebView::WebView(std::shared_ptr<Engine> engine, winrt::com_ptr<Environment> environment)
    : engine_(std::move(engine)), environment_(std::move(environment))
{
    // Registers this view as the engine's event sink. The destructor clears it, so the engine is
    // not left pointing at a destroyed view.
    engine_->setEvents(this);
}

WebView::~WebView()
{
    engine_->setEvents(nullptr);
}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings)
{
    if (settings == nullptr) {
        return E_POINTER;
    }
    // The Settings object is created on first use, and every later call returns the same object
    // with an extra reference.
    if (!settings_) {
        settings_ = winrt::make_self<Settings>(engine_);
    }
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri)
{
    return taskMemoryString(detail::toUtf16(engine_->source()), uri);
}

HRESULT WebView::Navigate(LPCWSTR uri)
{
    if (uri == nullptr) {
        return E_INVALIDARG;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::Navigate); FAILED(injected)) {
        return injected;
    }
    std::string address = detail::toUtf8(detail::fromWide(uri));
    // NavigationStarting handlers run synchronously before the engine sees the address. A
    // cancelled navigation still returns S_OK, and nothing is loaded.
    if (navigationStarting(address)) {
        return S_OK;
    }
    return engine_->navigate(address);
}

HRESULT WebView::NavigateToString(LPCWSTR htmlContent)
{
    if (htmlContent == nullptr) {
        return E_INVALIDARG;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::NavigateToString); FAILED(injected)) {
        return injected;
    }
    std::string html = detail::toUtf8(detail::fromWide(htmlContent));
    // Handlers see the HTML as a data URI, while the engine gets the raw HTML. For example, "<p>"
    // appears to handlers as "data:text/html;charset=utf-8;base64,PHA+".
    if (navigationStarting(htmlDataUri(html))) {
        return S_OK;
    }
    return engine_->navigateToString(html);
}

HRESULT WebView::ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler)
{
    if (javaScript == nullptr) {
        return E_INVALIDARG;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::ExecuteScript); FAILED(injected)) {
        return injected;
    }
    // The handler may be null, in which case the script still runs and its result is dropped.
    winrt::com_ptr<ICoreWebView2ExecuteScriptCompletedHandler> kept;
    kept.copy_from(handler);
    return engine_->executeScript(detail::toUtf8(detail::fromWide(javaScript)),
                                  [kept](HRESULT code, std::string json) {
                                      // An injected failure replaces both the script's code and
                                      // its JSON result, with the JSON becoming "null".
                                      const HRESULT injected =
                                          injectedWebViewFailure(WebViewCall::ExecuteScriptCompleted);
                                      if (FAILED(injected)) {
                                          code = injected;
                                          json = "null";
                                      }
                                      if (kept) {
                                          kept->Invoke(code, detail::toUtf16(json).c_str());
                                      }
                                  });
}

HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                        EventRegistrationToken* token)
{
    if (handler == nullptr || token == nullptr) {
        return E_INVALIDARG;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::AddNewWindowRequested); FAILED(injected)) {
        return injected;
    }
    // Tokens come from one counter shared by every event kind. They start at 1 and only grow, so
    // no two registrations share a token.
    token->value = nextToken_++;
    newWindowHandlers_[token->value].copy_from(handler);
    return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    // A filter added without source kinds only matches document requests.
    return addFilter(uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
}

HRESULT WebView::AddWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds)
{
    // A NONE mask could never match a request, so it is rejected here as it is on removal.
    if (requestSourceKinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) {
        return E_INVALIDARG;
    }
    return addFilter(uri, context, requestSourceKinds);
}

namespace {

bool isResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
{
    return context >= COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && context <= COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

} // namespace

HRESULT WebView::addFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds)
{
    // The context must fall in the ALL..OTHER range. An identical filter added twice is stored
    // twice, and the engine is asked to intercept requests after every successful add.
    if (uri == nullptr || !isResourceContext(context)) {
        return E_INVALIDARG;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::AddFilter); FAILED(injected)) {
        return injected;
    }
    filters_.push_back({detail::toUtf8(detail::fromWide(uri)), context, kinds});
    engine_->interceptRequests();
    return S_OK;
}

HRESULT WebView::RemoveWebResourceRequestedFilterWithRequestSourceKinds(
    LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds)
{
    if (uri == nullptr || !isResourceContext(context) ||
        requestSourceKinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) {
        return E_INVALIDARG;
    }
    const std::string address = detail::toUtf8(detail::fromWide(uri));
    // Each kind named comes off the first filter of the address and context that still holds it;
    // unless every kind is held, nothing changes.
    std::vector<std::pair<Filter*, uint32_t>> removals;
    // Visits each of the 32 bits in turn, since shifting past bit 31 leaves 0 and ends the loop.
    // Removal matches the URI string exactly, with "*" not acting as a wildcard here. For example,
    // removing kinds A|B when the filters are {u,c,A} then {u,c,A|B} takes A from the first and B
    // from the second.
    for (uint32_t kind = 1; kind != 0; kind <<= 1) {
        if ((requestSourceKinds & kind) == 0) {
            continue;
        }
        const auto holder = std::ranges::find_if(filters_, [&](const Filter& filter) {
            return filter.uri == address && filter.context == context && (filter.kinds & kind) != 0;
        });
        if (holder == filters_.end()) {
            return E_INVALIDARG;
        }
        removals.emplace_back(&*holder, kind);
    }
    // Changes are applied only after every kind has been found, and filters_ is not modified until
    // then, so the stored pointers stay valid. Filters left with no kinds are then erased.
    for (const auto& [filter, kind] : removals) {
        filter->kinds = static_cast<COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS>(filter->kinds & ~kind);
    }
    std::erase_if(filters_, [](const Filter& filter) {
        return filter.kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE;
    });
    return S_OK;
}

HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                          EventRegistrationToken* token)
{
    if (handler == nullptr || token == nullptr) {
        return E_INVALIDARG;
    }
    if (const HRESULT injected = injectedWebViewFailure(WebViewCall::AddWebResourceRequested); FAILED(injected)) {
        return injected;
    }
    token->value = nextToken_++;
    resourceHandlers_[token->value].copy_from(handler);
    return S_OK;
}

HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler, EventRegistrationToken* token)
{
    if (handler == nullptr || token == nullptr) {
        return E_INVALIDARG;
    }
    token->value = nextToken_++;
    processFailedHandlers_[token->value].copy_from(handler);
    return S_OK;
}

HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                        EventRegistrationToken* token)
{
    if (handler == nullptr || token == nullptr) {
        return E_INVALIDARG;
    }
    token->value = nextToken_++;
    navigationHandlers_[token->value].copy_from(handler);
    engine_->watchNavigations();
    return S_OK;
}

HRESULT WebView::add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                             EventRegistrationToken* token)
{
    if (handler == nullptr || token == nullptr) {
        return E_INVALIDARG;
    }
    token->value = nextToken_++;
    frameNavigationHandlers_[token->value].copy_from(handler);
    engine_->watchFrameNavigations();
    return S_OK;
}

HRESULT WebView::get_Environment(ICoreWebView2Environment** environment)
{
    if (environment == nullptr) {
        return E_POINTER;
    }
    environment_->AddRef();
    *environment = environment_.get();
    return S_OK;
}

// "*" is the only URI pattern, and any other filter URI must equal the request URI exactly. A
// context of ALL matches any context, and the kind masks only have to overlap. For example, {"*",
// IMAGE, DOCUMENT} matches an image request whose source kind is DOCUMENT.
bool WebView::matchesFilter(const ResourceRequest& request) const
{
    for (const auto& filter : filters_) {
        if ((filter.uri == "*" || filter.uri == request.uri) &&
            (filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == request.context) &&
            (filter.kinds & request.sourceKind) != 0) {
            return true;
        }
    }
    return false;
}

void WebView::webResourceRequested(ResourceRequest request, std::function<void(ResourceAnswer)> answer)
{
    auto pending = std::make_shared<PendingRequest>(std::move(answer));
    // A request that matches no filter, or arrives when no handler is registered, is finished at
    // once with no response, which gives the default answer.
    if (!matchesFilter(request) || resourceHandlers_.empty()) {
        pending->finish(true);
        return;
    }
    winrt::com_ptr<ICoreWebView2> self;
    self.copy_from(this);
    // Handlers are called from a copy of the map, so a handler added during the loop is not called
    // for this request.
    auto handlers = resourceHandlers_;
    {
        auto args = winrt::make_self<WebResourceRequestedEventArgs>(std::move(request), pending);
        for (auto& [token, handler] : handlers) {
            handler->Invoke(self.get(), args.get());
        }
    }
    // Without a deferral, the answer is sent as soon as every handler has returned. With one, the
    // Deferral finishes the request later.
    if (!pending->deferred()) {
        pending->finish(true);
    }
}

bool WebView::navigationStarting(std::string uri)
{
    return raiseNavigationStarting(navigationHandlers_, std::move(uri));
}

bool WebView::frameNavigationStarting(std::string uri)
{
    return raiseNavigationStarting(frameNavigationHandlers_, std::move(uri));
}

bool WebView::raiseNavigationStarting(
    const std::map<int64_t, winrt::com_ptr<ICoreWebView2NavigationStartingEventHandler>>& handlers, std::string uri)
{
    winrt::com_ptr<ICoreWebView2> self;
    self.copy_from(this);
    // A handler may add another meanwhile.
    const auto called = handlers;
    auto args = winrt::make_self<NavigationStartingEventArgs>(std::move(uri));
    for (const auto& [token, handler] : called) {
        handler->Invoke(self.get(), args.get());
    }
    // All handlers share one args object, so the cancel value set last by any handler decides the
    // result.
    return args->cancelled();
}

bool WebView::newWindowRequested(std::string uri)
{
    winrt::com_ptr<ICoreWebView2> self;
    self.copy_from(this);
    auto handlers = newWindowHandlers_;
    auto args = winrt::make_self<NewWindowRequestedEventArgs>(std::move(uri));
    for (auto& [token, handler] : handlers) {
        handler->Invoke(self.get(), args.get());
    }
    // As with navigation, the handled flag set last by any handler is the one returned to the
    // engine.
    return args->handled();
}

// Raises ProcessFailed with the browser-process-exited kind, calling a copy of the handler map.
void WebView::browserExited()
{
    winrt::com_ptr<ICoreWebView2> self;
    self.copy_from(this);
    auto handlers = processFailedHandlers_;
    auto args = winrt::make_self<ProcessFailedEventArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    for (auto& [token, handler] : handlers) {
        handler->Invoke(self.get(), args.get());
    }
}

HRESULT Controller::get_CoreWebView2(ICoreWebView2** webView)
{
    if (webView == nullptr) {
        return E_POINTER;
    }
    webView_->AddRef();
    *webView = webView_.get();
    return S_OK;
}

// Bounds and focus go straight to the engine, and its HRESULT is returned unchanged.
HRESULT Controller::put_Bounds(RECT bounds)
{
    return webView_->engine().setBounds(bounds);
}

HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    return webView_->engine().moveFocus(reason);
}

} // namespace winapi::webview2
