#include "winapi/src/chromium_engine.h"

#include "winapi/src/devtools_message.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "winapi/src/x_desktop.h"

namespace winapi::webview2 {

namespace {

std::string base64(const void* data, std::size_t size)
{
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        static_cast<const unsigned char*>(data), static_cast<int>(size));
    out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return out;
}

bool hasDisplay()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

constexpr const char* contextMenuBlocker =
    "addEventListener('contextmenu', event => event.preventDefault(), true);";

} // namespace

std::shared_ptr<ChromiumEngine> ChromiumEngine::make(const EngineConfig& config, const std::filesystem::path& profile,
                                                     const std::vector<std::string>& browserArguments,
                                                     std::shared_ptr<detail::EventLoop> loop)
{
    return std::shared_ptr<ChromiumEngine>(new ChromiumEngine(config, profile, browserArguments, std::move(loop)));
}

ChromiumEngine::ChromiumEngine(const EngineConfig& config, std::filesystem::path profile,
                               std::vector<std::string> browserArguments, std::shared_ptr<detail::EventLoop> loop)
    : config_(config), profile_(std::move(profile)), browserArguments_(std::move(browserArguments)), loop_(std::move(loop))
{
}

ChromiumEngine::~ChromiumEngine()
{
    if (pipe_ && !ended_) {
        call("Browser.close", Json::object(), "");
    }
    pipe_.reset();
}

std::vector<std::string> ChromiumEngine::launchArguments() const
{
    std::vector<std::string> arguments{
        "--remote-debugging-pipe",
        "--user-data-dir=" + profile_.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-features=HttpsUpgrades",
    };
    // Chromium refuses to run as root with its sandbox. Test mode keeps its warning bar about the
    // flag out of the page's area.
    if (geteuid() == 0) {
        arguments.push_back("--no-sandbox");
        arguments.push_back("--test-type");
    }
    const bool window = showsWindow();
    arguments.insert(arguments.end(), config_.arguments.begin(), config_.arguments.end());
    arguments.insert(arguments.end(), browserArguments_.begin(), browserArguments_.end());
    if (window) {
        // An application window needs a first page that is not about:blank.
        arguments.push_back("--app=data:text/html,");
        if (!windowClass_.empty()) {
            arguments.push_back("--class=" + windowClass_);
        }
    } else {
        arguments.push_back("--headless");
        arguments.push_back("--disable-gpu");
        arguments.push_back("about:blank");
    }
    return arguments;
}

bool ChromiumEngine::showsWindow() const
{
    return config_.display == EngineConfig::Display::Window ||
           (config_.display == EngineConfig::Display::Auto && hasDisplay());
}

void ChromiumEngine::start(HWND parent, std::function<void(HRESULT)> done)
{
    startDone_ = std::move(done);
    parent_ = parent;
    if (showsWindow() && detail::xDesktopActive()) {
        static std::atomic<int> started{0};
        windowClass_ = "vx7-page-" + std::to_string(getpid()) + "-" + std::to_string(++started);
    }
    std::weak_ptr<ChromiumEngine> weak = shared_from_this();
    DevToolsPipe::Callbacks callbacks{
        [weak](std::string message) {
            if (auto self = weak.lock()) {
                self->onMessage(message);
            }
        },
        [weak] {
            if (auto self = weak.lock()) {
                self->onEnd();
            }
        },
    };
    int errorNumber = 0;
    pipe_ = DevToolsPipe::start(config_.binary, launchArguments(), profile_ / "browser.log", loop_, callbacks,
                                &errorNumber);
    if (!pipe_) {
        std::fprintf(stderr, "webview2: cannot start %s (errno %d)\n", config_.binary.c_str(), errorNumber);
        loop_->postWork([weak] {
            if (auto self = weak.lock()) {
                self->finishStart(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
            }
        });
        return;
    }
    if (!windowClass_.empty()) {
        detail::xEmbedPage(parent_, windowClass_, RECT{});
    }
    call("Target.getTargets", Json::object(), "", [this](const Json& result, const Json* error) {
        if (error != nullptr) {
            finishStart(E_FAIL);
            return;
        }
        attachPage(result);
    });
}

void ChromiumEngine::attachPage(const Json& targets)
{
    pageTarget_ = readPageTarget(targets).value_or("");
    if (pageTarget_.empty()) {
        finishStart(E_FAIL);
        return;
    }
    call("Target.attachToTarget", {{"targetId", pageTarget_}, {"flatten", true}}, "",
         [this](const Json& result, const Json* error) {
             if (error != nullptr) {
                 finishStart(E_FAIL);
                 return;
             }
             pageSession_ = stringMember(result, "sessionId").value_or("");
             if (pageSession_.empty()) {
                 finishStart(E_FAIL);
                 return;
             }
             call("Page.enable", Json::object(), pageSession_);
             call("Runtime.enable", Json::object(), pageSession_);
             call("Browser.getWindowForTarget", {{"targetId", pageTarget_}}, "",
                  [this](const Json& window, const Json* windowError) {
                      if (windowError == nullptr) {
                          windowId_ = intMember(window, "windowId").value_or(0);
                      }
                  });
             // New windows start paused, so that their first request can be held.
             call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                  "", [this](const Json&, const Json* autoAttachError) {
                      finishStart(autoAttachError == nullptr ? S_OK : E_FAIL);
                  });
         });
}

void ChromiumEngine::finishStart(HRESULT code)
{
    if (auto done = std::exchange(startDone_, nullptr)) {
        done(code);
    }
}

void ChromiumEngine::call(const std::string& method, Json params, const std::string& sessionId, Reply reply)
{
    if (!pipe_ || ended_) {
        if (reply) {
            const Json error{{"message", "the browser has ended"}};
            loop_->postWork([weak = weak_from_this(), reply = std::move(reply), error] {
                if (auto self = weak.lock()) {
                    reply(Json::object(), &error);
                }
            });
        }
        return;
    }
    const int id = nextId_++;
    Json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) {
        message["sessionId"] = sessionId;
    }
    if (reply) {
        replies_[id] = std::move(reply);
    }
    if (!pipe_->send(message.dump(-1, ' ', false, Json::error_handler_t::replace))) {
        // Nobody reads the pipe any more: the browser has gone, whether or not it has closed its end.
        loop_->postWork([weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->onEnd();
            }
        });
    }
}

void ChromiumEngine::onMessage(const std::string& text)
{
    auto read = readDevToolsMessage(text);
    if (const auto* refused = std::get_if<std::string>(&read)) {
        dropMessage(*refused + " (" + std::to_string(text.size()) + " bytes)");
        return;
    }
    auto& message = std::get<DevToolsMessage>(read);
    try {
        if (auto* reply = std::get_if<DevToolsReply>(&message.content)) {
            onReply(*reply);
        } else {
            auto& event = std::get<DevToolsEvent>(message.content);
            onEvent(event.method, event.params, message.sessionId);
        }
    } catch (const Json::exception& error) {
        // A member read without its type checked; the message is dropped, the loop goes on.
        dropMessage(error.what());
    }
}

void ChromiumEngine::onReply(const DevToolsReply& message)
{
    const auto found = replies_.find(message.id);
    if (found == replies_.end()) {
        return;
    }
    Reply reply = std::move(found->second);
    replies_.erase(found);
    if (message.error) {
        reply(Json::object(), &*message.error);
    } else {
        reply(message.result, nullptr);
    }
}

void ChromiumEngine::dropMessage(const std::string& reason)
{
    std::fprintf(stderr, "webview2: dropped a browser message: %s\n", reason.c_str());
}

void ChromiumEngine::onEvent(const std::string& method, const Json& params, const std::string& sessionId)
{
    if (method == "Fetch.requestPaused") {
        onRequestPaused(params, sessionId);
    } else if (method == "Target.attachedToTarget") {
        onTargetAttached(params);
    } else if (method == "Target.detachedFromTarget") {
        if (const auto session = stringMember(params, "sessionId")) {
            popupTargets_.erase(*session);
        } else {
            dropMessage("a detached target without its session");
        }
    }
}

void ChromiumEngine::onEnd()
{
    if (ended_) {
        return;
    }
    ended_ = true;
    std::fprintf(stderr, "webview2: the browser ended; %zu requests in flight failed\n", requestsInFlight_.size());
    requestsInFlight_.clear();
    auto replies = std::move(replies_);
    replies_.clear();
    const Json error{{"message", "the browser has ended"}};
    for (auto& [id, reply] : replies) {
        reply(Json::object(), &error);
    }
    finishStart(E_FAIL);
    if (events_ != nullptr) {
        events_->browserExited();
    }
}

void ChromiumEngine::onRequestPaused(const Json& params, const std::string& sessionId)
{
    const auto paused = readPausedRequest(params);
    if (!paused) {
        dropMessage("a paused request without its id or address");
        return;
    }
    const std::string& requestId = paused->requestId;
    const std::string& url = paused->url;
    if (const auto popup = popupTargets_.find(sessionId); popup != popupTargets_.end()) {
        const std::string targetId = popup->second;
        popupTargets_.erase(popup);
        if (events_ != nullptr && events_->newWindowRequested(url)) {
            call("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "BlockedByClient"}}, sessionId);
            call("Target.closeTarget", {{"targetId", targetId}}, "");
        } else {
            call("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
            call("Fetch.disable", Json::object(), sessionId);
        }
        return;
    }
    if (sessionId != pageSession_ || events_ == nullptr) {
        call("Fetch.continueRequest", {{"requestId", requestId}}, sessionId);
        return;
    }
    requestsInFlight_.insert(requestId);
    std::weak_ptr<ChromiumEngine> weak = shared_from_this();
    events_->webResourceRequested(url, [weak, requestId](ResourceAnswer outcome) {
        if (auto self = weak.lock()) {
            self->answer(requestId, outcome);
        }
    });
}

void ChromiumEngine::answer(const std::string& requestId, const ResourceAnswer& outcome)
{
    if (requestsInFlight_.erase(requestId) == 0) {
        return;
    }
    switch (outcome.kind) {
    case ResourceAnswer::Kind::Respond: {
        Json headers = Json::array();
        for (const auto& [name, value] : parseHeaderLines(outcome.headers)) {
            headers.push_back({{"name", name}, {"value", value}});
        }
        Json params{{"requestId", requestId},
                    {"responseCode", outcome.status},
                    {"responseHeaders", std::move(headers)},
                    {"body", base64(outcome.body.data(), outcome.body.size())}};
        if (!outcome.reason.empty()) {
            params["responsePhrase"] = outcome.reason;
        }
        call("Fetch.fulfillRequest", std::move(params), pageSession_);
        break;
    }
    case ResourceAnswer::Kind::PassOn:
        call("Fetch.continueRequest", {{"requestId", requestId}}, pageSession_);
        break;
    case ResourceAnswer::Kind::Fail:
        call("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Failed"}}, pageSession_);
        break;
    }
}

void ChromiumEngine::onTargetAttached(const Json& params)
{
    const auto attached = readAttachedTarget(params);
    if (!attached) {
        dropMessage("an attached target without its session or id");
        return;
    }
    const std::string& sessionId = attached->sessionId;
    const std::string& targetId = attached->targetId;
    if (targetId == pageTarget_ && (pageSession_.empty() || sessionId == pageSession_)) {
        return; // our own attachment to the page
    }
    if (attached->type == "page" && targetId != pageTarget_ && attached->waitingForDebugger) {
        // A window the page opened: hold its first request to learn where it goes.
        popupTargets_[sessionId] = targetId;
        call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
             sessionId);
        call("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
        return;
    }
    // Anything else runs on untouched; a paused target left waiting would hang its opener.
    call("Runtime.runIfWaitingForDebugger", Json::object(), sessionId);
    call("Target.detachFromTarget", {{"sessionId", sessionId}}, "");
}

HRESULT ChromiumEngine::navigate(const std::string& uri)
{
    call("Page.navigate", {{"url", uri}}, pageSession_);
    return S_OK;
}

HRESULT ChromiumEngine::navigateToString(const std::string& html)
{
    call("Page.navigate", {{"url", "data:text/html;charset=utf-8;base64," + base64(html.data(), html.size())}},
         pageSession_);
    return S_OK;
}

HRESULT ChromiumEngine::executeScript(const std::string& script, std::function<void(HRESULT, std::string)> done)
{
    call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"userGesture", true}}, pageSession_,
         [done = std::move(done)](const Json& result, const Json* error) {
             if (error != nullptr) {
                 done(E_FAIL, "null");
                 return;
             }
             const Json* value = objectMember(result, "result");
             if (result.contains("exceptionDetails") || value == nullptr || !value->contains("value")) {
                 done(S_OK, "null");
                 return;
             }
             done(S_OK, value->at("value").dump(-1, ' ', false, Json::error_handler_t::replace));
         });
    return S_OK;
}

HRESULT ChromiumEngine::setBounds(const RECT& bounds)
{
    if (!windowClass_.empty()) {
        detail::xSetPageBounds(parent_, bounds);
        return S_OK;
    }
    if (windowId_ == 0 || bounds.right <= bounds.left || bounds.bottom <= bounds.top) {
        return S_OK;
    }
    call("Browser.setWindowBounds",
         {{"windowId", windowId_},
          {"bounds",
           {{"left", bounds.left},
            {"top", bounds.top},
            {"width", bounds.right - bounds.left},
            {"height", bounds.bottom - bounds.top}}}},
         "");
    return S_OK;
}

HRESULT ChromiumEngine::moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON)
{
    detail::xFocusPage(parent_);
    call("Page.bringToFront", Json::object(), pageSession_);
    return S_OK;
}

void ChromiumEngine::applySettings(const EngineSettings& settings)
{
    if (settings.scriptEnabled != settings_.scriptEnabled) {
        call("Emulation.setScriptExecutionDisabled", {{"value", !settings.scriptEnabled}}, pageSession_);
    }
    if (!settings.defaultContextMenusEnabled && contextMenuScript_.empty()) {
        contextMenuScript_ = "pending";
        call("Page.addScriptToEvaluateOnNewDocument", {{"source", contextMenuBlocker}}, pageSession_,
             [this](const Json& result, const Json*) {
                 contextMenuScript_ = stringMember(result, "identifier").value_or("pending");
             });
    } else if (settings.defaultContextMenusEnabled && !contextMenuScript_.empty()) {
        call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", contextMenuScript_}}, pageSession_);
        contextMenuScript_.clear();
    }
    settings_ = settings;
}

void ChromiumEngine::interceptRequests()
{
    if (intercepting_) {
        return;
    }
    intercepting_ = true;
    call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
         pageSession_);
}

} // namespace winapi::webview2
