#pragma once

// The in-process engine: it records what the page is told and lets the test driver raise the
// page's requests and new windows.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winapi/src/event_loop.h"
#include "winapi/src/engine.h"

namespace winapi::webview2 {

class HeadlessEngine final : public Engine, public std::enable_shared_from_this<HeadlessEngine> {
public:
    struct Navigation {
        bool isHtml; // NavigateToString
        std::string content;
    };

    static std::shared_ptr<HeadlessEngine> make(std::shared_ptr<detail::EventLoop> loop);
    // The newest engine still alive, or null.
    static std::shared_ptr<HeadlessEngine> latest();

    void start(HWND parent, std::function<void(HRESULT)> done) override;
    HRESULT navigate(const std::string& uri) override;
    HRESULT navigateToString(const std::string& html) override;
    HRESULT executeScript(const std::string& script, std::function<void(HRESULT, std::string)> done) override;
    HRESULT setBounds(const RECT& bounds) override;
    HRESULT moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    void applySettings(const EngineSettings& settings) override { settings_ = settings; }
    void interceptRequests() override { intercepting_ = true; }
    void watchNavigations() override {}
    void watchFrameNavigations() override {}
    // The last address the main frame went to: navigations go at once.
    std::string source() const override { return source_; }

    // Raise the page's events from the message loop.
    void raiseRequest(ResourceRequest request, std::function<void(ResourceAnswer)> answer);
    void raiseNavigation(std::string uri, std::function<void(bool cancelled)> done);
    void raiseFrameNavigation(std::string uri, std::function<void(bool cancelled)> done);
    void raiseNewWindow(std::string uri, std::function<void(bool handled)> done);
    // The browser ends as a killed one would: its web view is told once, later calls do nothing.
    void endBrowser();
    bool ended() const { return ended_; }

    HWND parent() const { return parent_; }
    const std::vector<Navigation>& navigations() const { return navigations_; }
    const std::vector<std::string>& scripts() const { return scripts_; }
    const std::optional<RECT>& bounds() const { return bounds_; }
    const std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON>& focusMoves() const { return focusMoves_; }
    const EngineSettings& settings() const { return settings_; }

private:
    explicit HeadlessEngine(std::shared_ptr<detail::EventLoop> loop) : loop_(std::move(loop)) {}

    std::shared_ptr<detail::EventLoop> loop_;
    HWND parent_ = nullptr;
    bool intercepting_ = false;
    bool ended_ = false;
    std::vector<Navigation> navigations_;
    std::string source_{blankPage};
    std::vector<std::string> scripts_;
    std::optional<RECT> bounds_;
    std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focusMoves_;
    EngineSettings settings_;
};

} // namespace winapi::webview2
