/*
 * Implements the in-process engine: the web view's calls only record what they are given and
 * update the source. The raise methods post work that reaches the web view's EngineEvents later
 * from the loop. That work holds the engine weakly and answers with a default when the engine is
 * gone or no events are set. A process-wide weak pointer remembers the newest engine for the test
 * driver.
 */
#include "winapi/src/headless_engine.h"

#include <mutex>
#include <utility>

namespace winapi::webview2 {

namespace {

// Guards latestEngine across threads; being weak, latestEngine keeps no engine alive, so latest
// gives null once the newest one is destroyed, even while older ones live.
std::mutex latestMutex;
std::weak_ptr<HeadlessEngine> latestEngine;

} // namespace

std::shared_ptr<HeadlessEngine> HeadlessEngine::make(std::shared_ptr<detail::EventLoop> loop)
{
    // The constructor is private, so the engine is built with new rather than make_shared.
    std::shared_ptr<HeadlessEngine> engine(new HeadlessEngine(std::move(loop)));
    std::lock_guard lock(latestMutex);
    latestEngine = engine;
    return engine;
}

std::shared_ptr<HeadlessEngine> HeadlessEngine::latest()
{
    std::lock_guard lock(latestMutex);
    return latestEngine.lock();
}

void HeadlessEngine::start(HWND parent, std::function<void(HRESULT)> done)
{
    parent_ = parent;
    // done runs from the loop, never inside start itself.
    loop_->postWork([done = std::move(done)] { done(S_OK); });
}

HRESULT HeadlessEngine::navigate(const std::string& uri)
{
    navigations_.push_back({false, uri});
    source_ = uri;
    return S_OK;
}

HRESULT HeadlessEngine::navigateToString(const std::string& html)
{
    navigations_.push_back({true, html});
    source_ = htmlDataUri(html);
    return S_OK;
}

HRESULT HeadlessEngine::executeScript(const std::string& script, std::function<void(HRESULT, std::string)> done)
{
    scripts_.push_back(script);
    // Every script reports success with the JSON text "null" as its result.
    loop_->postWork([done = std::move(done)] { done(S_OK, "null"); });
    return S_OK;
}

HRESULT HeadlessEngine::setBounds(const RECT& bounds)
{
    bounds_ = bounds;
    return S_OK;
}

HRESULT HeadlessEngine::moveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
{
    focusMoves_.push_back(reason);
    return S_OK;
}

void HeadlessEngine::raiseRequest(ResourceRequest request, std::function<void(ResourceAnswer)> answer)
{
    std::weak_ptr<HeadlessEngine> weak = shared_from_this();
    loop_->postWork([weak, request = std::move(request), answer = std::move(answer)]() mutable {
        auto self = weak.lock();
        if (!self || !self->intercepting_ || self->events_ == nullptr) {
            // A default ResourceAnswer is PassOn, so a request that no handler sees goes on
            // unchanged.
            answer(ResourceAnswer{});
            return;
        }
        self->events_->webResourceRequested(std::move(request), std::move(answer));
    });
}

void HeadlessEngine::raiseNavigation(std::string uri, std::function<void(bool)> done)
{
    std::weak_ptr<HeadlessEngine> weak = shared_from_this();
    loop_->postWork([weak, uri = std::move(uri), done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self || self->events_ == nullptr) {
            done(false);
            return;
        }
        const bool cancelled = self->events_->navigationStarting(uri);
        // A cancelled navigation leaves source and the recorded navigations as they were.
        if (!cancelled) {
            self->source_ = uri;
            self->navigations_.push_back({false, std::move(uri)});
        }
        done(cancelled);
    });
}

void HeadlessEngine::raiseFrameNavigation(std::string uri, std::function<void(bool)> done)
{
    std::weak_ptr<HeadlessEngine> weak = shared_from_this();
    loop_->postWork([weak, uri = std::move(uri), done = std::move(done)]() mutable {
        auto self = weak.lock();
        done(self && self->events_ != nullptr && self->events_->frameNavigationStarting(std::move(uri)));
    });
}

void HeadlessEngine::raiseNewWindow(std::string uri, std::function<void(bool)> done)
{
    std::weak_ptr<HeadlessEngine> weak = shared_from_this();
    loop_->postWork([weak, uri = std::move(uri), done = std::move(done)]() mutable {
        auto self = weak.lock();
        done(self && self->events_ != nullptr && self->events_->newWindowRequested(std::move(uri)));
    });
}

void HeadlessEngine::endBrowser()
{
    std::weak_ptr<HeadlessEngine> weak = shared_from_this();
    loop_->postWork([weak] {
        auto self = weak.lock();
        // exchange sets ended_ and returns its old value, so only the first run goes on; ended_
        // turns true even when no events are set.
        if (!self || std::exchange(self->ended_, true)) {
            return;
        }
        if (self->events_ != nullptr) {
            self->events_->browserExited();
        }
    });
}

} // namespace winapi::webview2
