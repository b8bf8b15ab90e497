#pragma once

// The real engine: Chromium driven over the DevTools protocol. Requests of the page, of its
// frames and of its shared and service workers are held with the Fetch domain (before any name
// resolution) and answered from the web view's events; navigation and scripts go through Page and
// Runtime. The main frame's own navigations reach the web view's handler: over the network as
// paused document requests, otherwise through a guard script in a world of its own. Child frames'
// navigations over the network reach it as paused document requests too; a child frame whose
// document the handler did not let through (a cancelled one, or one that came without the network:
// "srcdoc", "data:", "about:") gets every request failed. A window the page asks for reaches the
// new-window handler with its address; no window opens, whatever the handler says: every target
// the browser makes besides the page (a window, a tab, from a link, a drop or a key) is closed
// before it runs, so it loads nothing.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "winapi/src/event_loop.h"
#include "winapi/src/devtools_message.h"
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
    void watchNavigations() override;
    void watchFrameNavigations() override;
    std::string source() const override { return source_; }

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
    void onReply(const DevToolsReply& message);
    // Logged without its text, which may carry the page's data.
    void dropMessage(const std::string& reason);
    void onEnd();
    void onEvent(const std::string& method, const Json& params, const std::string& sessionId);
    void attachPage(const Json& targets);
    void finishStart(HRESULT code);
    void onRequestPaused(const Json& params, const std::string& sessionId);
    void onTargetAttached(const Json& params);
    void onFrameNavigated(const Json& params);
    void answer(const std::string& requestId, const ResourceAnswer& answer);
    void enableFetch(const std::string& sessionId);
    // A paused request that navigates the main frame: false when the page's handler cancelled it
    // (the request is then aborted, which leaves the page as it was).
    bool mayNavigate(const std::string& requestId, const std::string& url);
    // The same for a child frame's document.
    bool mayNavigateFrame(const std::string& requestId, const std::string& frameId, const std::string& url);
    // False for a request of a child frame whose document the handler did not let through.
    bool frameMayRequest(const std::string& frameId) const;
    void onGuardedNavigation(const Json& params);
    void navigateMainFrame(const std::string& uri);
    // Runs the script in the page's document; navigationsLeft is how many more times it may wait
    // for a navigation's new document.
    void evaluate(const std::string& script, std::function<void(HRESULT, std::string)> done, int navigationsLeft);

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
    bool fetching_ = false;
    bool watchingNavigations_ = false;
    bool watchingFrameNavigations_ = false;
    std::string hostNavigation_; // the host's own navigation, already raised by the web view
    std::string source_{blankPage};
    // Child frames whose current document the handler let through, with its address.
    std::map<std::string, std::string> frameDocuments_;
    EngineSettings settings_;
    std::string contextMenuScript_;
    struct RequestInFlight {
        std::string sessionId;
        std::string mainDocument; // the address, for the main frame's document
    };
    std::map<std::string, RequestInFlight> requestsInFlight_;
    // Windows besides the page (their targets and main frames share ids) and their sessions.
    std::set<std::string> windowTargets_;
    std::set<std::string> windowSessions_;
    // Sessions of the shared and service workers, with the kind their requests are raised as.
    std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS> workerSessions_;
};

} // namespace winapi::webview2
