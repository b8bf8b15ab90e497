#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "src/platform/platform.h"
#include "winapi/dispatcher_queue.h"
#include "winapi/library.h"
#include "winapi/thread_pool_timer.h"

namespace vx7::platform::win {

class WindowsDownloader;
class WindowsSettings;

// The platform on Windows. Its constructor makes the calling thread (the main thread, during
// static initialisation) a single-threaded COM apartment.
class WindowsPlatform : public Platform {
public:
    WindowsPlatform();
    ~WindowsPlatform() override;

    std::optional<std::string> getSettingsValue(std::string_view key) override;
    void setSettingsValue(std::string_view key, std::string_view value) override;
    void deleteSetting(std::string_view key) override;
    lazy<bool> getAutoStartState() override;
    lazy<OperationResult> setAutoStart(bool enabled) override;
    bool isAlwaysOnTop() override;
    OperationResult setAlwaysOnTop(bool onTop) override;
    uint64_t now() override;
    std::vector<uint8_t> protectData(std::span<const uint8_t> data) override;
    std::vector<uint8_t> unprotectData(std::span<const uint8_t> data) override;
    std::filesystem::path dataDirectory() override;
    lazy<HttpResponse> sendHttpRequest(const HttpRequest& request) override;
    std::unique_ptr<AccessibilityMonitor> createAccessibilityMonitor(std::function<void()> onChanged) override;
    lazy<bool> launchUrlInBrowser(std::string url) override;
    std::unique_ptr<PeriodicTimer> createPeriodicTimer(std::chrono::seconds period,
                                                       std::function<void()> onTick) override;
    void runOnMainThread(util::Task&& task) override;
    std::unique_ptr<SingleInstance> createSingleInstance(std::span<const std::string_view> arguments) override;
    std::string_view language() override;

private:
    std::unique_ptr<WindowsDownloader> downloader;
    std::unique_ptr<WindowsSettings> settings;
};

// Calls back on the main thread every period, the first time one period after creation.
class WindowsPeriodicTimer : public PeriodicTimer {
public:
    WindowsPeriodicTimer(std::chrono::seconds period, std::function<void()> onTick);
    ~WindowsPeriodicTimer() override;
    void cancel() override;

private:
    struct Ticks;
    std::shared_ptr<Ticks> ticks;
    winrt::Windows::System::Threading::ThreadPoolTimer timer{nullptr};
};

// Windows asks for no accessibility rights: always granted, never changing.
class WindowsAccessibilityMonitor : public AccessibilityMonitor {
public:
    explicit WindowsAccessibilityMonitor(std::function<void()> onChanged);
    bool hasAccessibilityRights() override;
    void requestAccessibilityRights() override;
};

// The program's data folder in the roaming application data, made when missing.
std::filesystem::path appDataDirectory();
// The main thread's queue; the first call makes the calling thread the main thread, so the
// thread that runs the message loop must make it.
winrt::Windows::System::DispatcherQueue mainThreadDispatcherQueue();
// The named function of a loaded system library; throws std::runtime_error when it is missing.
FARPROC loadFunction(HMODULE module, const char* name);

} // namespace vx7::platform::win
