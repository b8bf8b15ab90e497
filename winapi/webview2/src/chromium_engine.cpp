#include "winapi/src/chromium_engine.h"

#include "winapi/src/devtools_message.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "winapi/src/x11/x_desktop.h"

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

// Navigations of the main frame to addresses that are not fetched over the network (about:,
// mailto:, blob: ...) never reach the Fetch domain: a script in a world of its own, out of the
// page's reach, stops them and hands them to the engine, which asks the web view's handler.
constexpr const char* navigationWorld = "webview-navigation-guard";
constexpr const char* navigationBinding = "webviewNavigationStarting";
constexpr const char* navigationGuard =
    "if (window === window.top && self.navigation) {"
    "  navigation.addEventListener('navigate', event => {"
    "    const scheme = new URL(event.destination.url).protocol;"
    "    if (scheme === 'http:' || scheme === 'https:' || !event.cancelable) return;"
    "    event.preventDefault();"
    "    webviewNavigationStarting(event.destination.url);"
    "  });"
    "}";

// The browser offers nothing of its own over the page: no saving or filling of what is typed
// into the page's forms, no translation. Kept in the profile's preferences, merged into what the
// browser wrote there before.
void turnOffBrowserOffers(const std::filesystem::path& profile)
{
    const auto folder = profile / "Default";
    const auto file = folder / "Preferences";
    nlohmann::json preferences = nlohmann::json::object();
    if (std::ifstream in(file); in) {
        preferences = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), nullptr,
                                            false);
        if (!preferences.is_object()) {
            preferences = nlohmann::json::object();
        }
    }
    auto section = [&](const char* name) -> nlohmann::json& {
        auto& value = preferences[name];
        if (!value.is_object()) {
            value = nlohmann::json::object();
        }
        return value;
    };
    preferences["credentials_enable_service"] = false;
    preferences["credentials_enable_autosignin"] = false;
    section("profile")["password_manager_enabled"] = false;
    section("autofill")["profile_enabled"] = false;
    section("autofill")["credit_card_enabled"] = false;
    section("translate")["enabled"] = false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto temporary = folder / "Preferences.new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << preferences.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (!out) {
            std::fprintf(stderr, "webview2: cannot write the browser's preferences\n");
            return;
        }
    }
    std::filesystem::rename(temporary, file, error);
}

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
    // Chromium refuses to run as root with its sandbox; the test type keeps it from showing a
    // bar about that flag over the page.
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
    turnOffBrowserOffers(profile_);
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
    } else if (method == "Runtime.bindingCalled" && sessionId == pageSession_) {
        onGuardedNavigation(params);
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
    const Json* request = objectMember(params, "request");
    const std::string frameId = stringMember(params, "frameId").value_or("");
    if (stringMember(params, "resourceType") == "Document" && frameId == pageTarget_ && !mayNavigate(requestId, url)) {
        return;
    }
    ResourceRequest intercepted{url, {}, frameIdOf(frameId)};
    if (const Json* headers = request != nullptr ? objectMember(*request, "headers") : nullptr) {
        for (const auto& [name, value] : headers->items()) {
            if (value.is_string()) {
                intercepted.headers.emplace_back(name, value.get<std::string>());
            }
        }
    }
    requestsInFlight_.insert(requestId);
    std::weak_ptr<ChromiumEngine> weak = shared_from_this();
    events_->webResourceRequested(std::move(intercepted), [weak, requestId](ResourceAnswer outcome) {
        if (auto self = weak.lock()) {
            self->answer(requestId, outcome);
        }
    });
}

bool ChromiumEngine::mayNavigate(const std::string& requestId, const std::string& url)
{
    if (!hostNavigation_.empty() && url == hostNavigation_) {
        hostNavigation_.clear();
        return true;
    }
    if (!events_->navigationStarting(url)) {
        return true;
    }
    // An aborted navigation commits no error page.
    call("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}}, pageSession_);
    return false;
}

void ChromiumEngine::onGuardedNavigation(const Json& params)
{
    const auto payload = params.find("payload");
    if (stringMember(params, "name") != navigationBinding || payload == params.end() || !payload->is_string() ||
        events_ == nullptr) {
        return;
    }
    const std::string url = payload->get<std::string>();
    if (!events_->navigationStarting(url)) {
        call("Page.navigate", {{"url", url}}, pageSession_);
    }
}

uint32_t ChromiumEngine::frameIdOf(const std::string& frameId)
{
    if (frameId.empty()) {
        return 0;
    }
    if (frameId == pageTarget_) {
        return mainFrameId;
    }
    const auto [found, added] = frameIds_.try_emplace(frameId, nextFrameId_);
    if (added) {
        ++nextFrameId_;
    }
    return found->second;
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
    hostNavigation_ = uri;
    call("Page.navigate", {{"url", uri}}, pageSession_);
    return S_OK;
}

HRESULT ChromiumEngine::navigateToString(const std::string& html)
{
    call("Page.navigate", {{"url", htmlDataUri(html)}}, pageSession_);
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
    enableFetch();
}

void ChromiumEngine::watchNavigations()
{
    if (watchingNavigations_) {
        return;
    }
    watchingNavigations_ = true;
    enableFetch();
    call("Runtime.addBinding", {{"name", navigationBinding}, {"executionContextName", navigationWorld}}, pageSession_);
    call("Page.addScriptToEvaluateOnNewDocument",
         {{"source", navigationGuard}, {"worldName", navigationWorld}, {"runImmediately", true}}, pageSession_);
}

void ChromiumEngine::enableFetch()
{
    if (fetching_) {
        return;
    }
    fetching_ = true;
    call("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}, {"requestStage", "Request"}}})}},
         pageSession_);
}

} // namespace winapi::webview2
