#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/platform/platform.h"

namespace vx7::testing {

// A request as the fake platform's HTTP saw it.
struct RecordedRequest {
    std::string url;
    std::string method;
    std::string contentType;
    std::string body;
};

// The platform of a test: settings in memory, scripted HTTP, a main-thread queue that the test
// pumps, a settable clock and a temporary data directory. Install it with ScopedFakePlatform.
class FakePlatform : public platform::Platform {
public:
    using HttpHandler = std::function<platform::HttpResponse(const platform::HttpRequest&)>;
    using HttpTransport = std::function<lazy<platform::HttpResponse>(const platform::HttpRequest&)>;

    FakePlatform();
    ~FakePlatform() override;

    std::optional<std::string> getSettingsValue(std::string_view key) override;
    void setSettingsValue(std::string_view key, std::string_view value) override;
    void deleteSetting(std::string_view key) override;
    lazy<bool> getAutoStartState() override;
    lazy<platform::OperationResult> setAutoStart(bool enabled) override;
    bool isAlwaysOnTop() override;
    platform::OperationResult setAlwaysOnTop(bool onTop) override;
    uint64_t now() override;
    std::vector<uint8_t> protectData(std::span<const uint8_t> data) override;
    std::vector<uint8_t> unprotectData(std::span<const uint8_t> data) override;
    std::filesystem::path dataDirectory() override;
    lazy<platform::HttpResponse> sendHttpRequest(const platform::HttpRequest& request) override;
    std::unique_ptr<platform::AccessibilityMonitor> createAccessibilityMonitor(std::function<void()> onChanged) override;
    lazy<bool> launchUrlInBrowser(std::string url) override;
    std::unique_ptr<platform::PeriodicTimer> createPeriodicTimer(std::chrono::seconds period,
                                                                 std::function<void()> onTick) override;
    void runOnMainThread(util::Task&& task) override;
    std::unique_ptr<platform::SingleInstance> createSingleInstance(std::span<const std::string_view> arguments) override;
    std::string_view language() override;

    // Test controls.
    void setNow(uint64_t seconds) { now_ = seconds; }
    void setLanguage(std::string language) { language_ = std::move(language); }
    // Answers every HTTP request; it may throw to fail the transfer. Without one: 404.
    void setHttpHandler(HttpHandler handler);
    // Like setHttpHandler, but the handler runs on a thread of its own and may block (a real
    // server on loopback); its answer comes back on the main thread.
    void setBlockingHttpHandler(HttpHandler handler);
    // Hands every request to the transport (the real HTTP client), which completes on the main thread.
    void setHttpTransport(HttpTransport transport);
    std::vector<RecordedRequest> requests() const;
    std::vector<std::string> launchedUrls() const { return launchedUrls_; }
    void setLaunchResult(bool result) { launchResult_ = result; }
    // With a message: setAutoStart refuses with it and leaves the state, as the system may.
    void refuseAutoStart(std::optional<std::string> message) { autoStartRefusal_ = std::move(message); }
    // With a message: setAlwaysOnTop fails with it and stores nothing.
    void failAlwaysOnTop(std::optional<std::string> message) { alwaysOnTopFailure_ = std::move(message); }
    // With a message: createPeriodicTimer throws it.
    void failTimers(std::optional<std::string> message) { timerFailure_ = std::move(message); }
    // With a message: setSettingsValue throws std::runtime_error with it, as a failing store does.
    void failSettingsWrites(std::optional<std::string> message) { settingsWriteFailure_ = std::move(message); }
    // When set, runOnMainThread refuses work as a shut-down queue does.
    void refuseMainThreadWork(bool refuse) { refuseMainThreadWork_ = refuse; }
    // Calls every live timer of the given period once, as if the period had passed.
    void tickTimers(std::chrono::seconds period);
    std::size_t liveTimerCount() const;
    const std::map<std::string, std::string, std::less<>>& settings() const { return settings_; }

    // Runs queued main-thread work until the condition holds; false when the deadline passed.
    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs what is queued now, without waiting; returns how many tasks ran.
    std::size_t pumpPending();

private:
    struct Timer;
    class FakeTimer;
    struct HttpThreadCall;

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<util::Task> mainQueue_;
    bool refuseMainThreadWork_ = false;

    std::map<std::string, std::string, std::less<>> settings_;
    bool autoStart_ = false;
    bool alwaysOnTop_ = false;
    std::optional<std::string> autoStartRefusal_;
    std::optional<std::string> alwaysOnTopFailure_;
    std::optional<std::string> timerFailure_;
    std::optional<std::string> settingsWriteFailure_;
    uint64_t now_ = 1'700'000'000;
    std::string language_ = "en";
    std::filesystem::path dataDirectory_;
    HttpHandler httpHandler_;
    bool httpHandlerBlocks_ = false;
    HttpTransport httpTransport_;
    std::vector<std::thread> httpThreads_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::string> launchedUrls_;
    bool launchResult_ = true;
    std::vector<std::shared_ptr<Timer>> timers_;
};

// Installs a FakePlatform as the process-wide platform for the scope.
class ScopedFakePlatform {
public:
    ScopedFakePlatform();
    ~ScopedFakePlatform();
    FakePlatform& operator*() const { return *fake_; }
    FakePlatform* operator->() const { return fake_; }

private:
    FakePlatform* fake_;
    std::unique_ptr<platform::Platform> previous_;
};

} // namespace vx7::testing
