#pragma once

// The real engine: Chromium driven over the DevTools protocol. Requests of the page are held
// with the Fetch domain (before any name resolution) and answered from the web view's events;
// navigation and scripts go through Page and Runtime; new windows are caught as new targets.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "winapi/src/event_loop.h"
#include "winapi/src/devtools_pipe.h"
#include "winapi/src/engine.h"
#include "winapi/src/engine_config.h"

namespace winapi::webview2 {

class ChromiumEngine final : public Engine, public std::enable_shared_from_this<ChromiumEngine> {
public:
    static std::shared_ptr<ChromiumEngine> make(const EngineConfig& config, const std::filesystem::path& profile,
                                                const std::vector<std::string>& browserArguments,
                                                std::shared_ptr<detail::EventLoop> loop);
    ~ChromiumEngine() override;

    void start(HWND parent, std::function<void(HRESULT)> done) override;
    HRESULT navigate(const std::string& uri) override;
    HRESULT navigateToString(const std::string& html) override;
    HRESULT executeScript(const std::string& script, std::function<void(HRESULT, std::string)> done) override;
    HRESULT setBounds(const RECT& bounds) override;
    HRESULT moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    void applySettings(const EngineSettings& settings) override;
    void interceptRequests() override;

private:
    bool showsWindow() const;
    using Json = nlohmann::json;
    // error is null on success.
    using Reply = std::function<void(const Json& result, const Json* error)>;

    ChromiumEngine(const EngineConfig& config, std::filesystem::path profile,
                   std::vector<std::string> browserArguments, std::shared_ptr<detail::EventLoop> loop);

    std::vector<std::string> launchArguments() const;
    void call(const std::string& method, Json params, const std::string& sessionId, Reply reply = {});
    void onMessage(const std::string& text);
    void onEnd();
    void onEvent(const std::string& method, const Json& params, const std::string& sessionId);
    void attachPage(const Json& targets);
    void finishStart(HRESULT code);
    void onRequestPaused(const Json& params, const std::string& sessionId);
    void onTargetAttached(const Json& params);
    void answer(const std::string& requestId, const ResourceAnswer& answer);

    EngineConfig config_;
    std::filesystem::path profile_;
    std::vector<std::string> browserArguments_;
    std::shared_ptr<detail::EventLoop> loop_;
    std::unique_ptr<DevToolsPipe> pipe_;

    std::function<void(HRESULT)> startDone_;
    bool ended_ = false;
    int nextId_ = 1;
    std::map<int, Reply> replies_;
    std::string pageTarget_;
    std::string pageSession_;
    int windowId_ = 0;
    // On the real desktop the page's window lives in the parent window; the browser's window is
    // known by this window class.
    HWND parent_ = nullptr;
    std::string windowClass_;
    bool intercepting_ = false;
    EngineSettings settings_;
    std::string contextMenuScript_;
    std::set<std::string> requestsInFlight_;
    std::map<std::string, std::string> popupTargets_; // session id -> target id
};

} // namespace winapi::webview2
