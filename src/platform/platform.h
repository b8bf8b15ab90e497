#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/http.h"
#include "src/platform/operation_result.h"
#include "src/platform/platform_objects.h"
#include "src/util/client_id.h"
#include "src/util/lazy.h"
#include "src/util/main_thread.h"
#include "src/util/task.h"

namespace vx7::platform {

// Everything the program needs from the operating system beyond files and threads.
class Platform {
public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    virtual std::optional<std::string> getSettingsValue(std::string_view key) = 0;
    virtual void setSettingsValue(std::string_view key, std::string_view value) = 0;
    virtual void deleteSetting(std::string_view key) = 0;
    virtual lazy<bool> getAutoStartState() = 0;
    virtual lazy<OperationResult> setAutoStart(bool enabled) = 0;
    virtual bool isAlwaysOnTop() = 0;
    virtual OperationResult setAlwaysOnTop(bool onTop) = 0;
    // UTC seconds since 1970-01-01.
    virtual uint64_t now() = 0;
    virtual std::vector<uint8_t> protectData(std::span<const uint8_t> data) = 0;
    virtual std::vector<uint8_t> unprotectData(std::span<const uint8_t> data) = 0;
    virtual std::filesystem::path dataDirectory() = 0;
    // The request must outlive the returned task.
    virtual lazy<HttpResponse> sendHttpRequest(const HttpRequest& request) = 0;
    virtual std::unique_ptr<AccessibilityMonitor> createAccessibilityMonitor(std::function<void()> onChanged) = 0;
    virtual lazy<bool> launchUrlInBrowser(std::string url) = 0;
    virtual std::unique_ptr<PeriodicTimer> createPeriodicTimer(std::chrono::seconds period,
                                                               std::function<void()> onTick) = 0;
    virtual void runOnMainThread(util::Task&& task) = 0;
    virtual std::unique_ptr<SingleInstance> createSingleInstance(std::span<const std::string_view> arguments) = 0;
    virtual std::string_view language() = 0;
};

// The process-wide instance, made on first use by createPlatform().
Platform& instance();
// Made by the program that links the facade; the default throws std::logic_error.
std::unique_ptr<Platform> createPlatform();
// Replaces the process-wide instance (tests install a fake); returns the previous one.
std::unique_ptr<Platform> replaceInstance(std::unique_ptr<Platform> platform);

std::optional<std::string> getSettingsValue(std::string_view key);
void setSettingsValue(std::string_view key, std::string_view value);
void deleteSetting(std::string_view key);
lazy<bool> getAutoStartState();
lazy<OperationResult> setAutoStart(bool enabled);
bool isAlwaysOnTop();
OperationResult setAlwaysOnTop(bool onTop);
uint64_t now();
std::filesystem::path dataDirectory();
lazy<HttpResponse> sendHttpRequest(const HttpRequest& request);
std::unique_ptr<AccessibilityMonitor> createAccessibilityMonitor(std::function<void()> onChanged);
lazy<bool> launchUrlInBrowser(std::string url);
std::unique_ptr<PeriodicTimer> createPeriodicTimer(std::chrono::seconds period, std::function<void()> onTick);
void runOnMainThread(util::Task&& task);
std::unique_ptr<SingleInstance> createSingleInstance(std::span<const std::string_view> arguments);
std::string_view language();

// Per-user data protection, as standard Base64 text.
std::string protectString(std::string_view text);
std::string unprotectString(std::string_view text);
// Empty when not set or when the stored text cannot be unprotected.
std::optional<std::string> getProtectedSettingsValue(std::string_view key);
void setProtectedSettingsValue(std::string_view key, std::string_view value);

// The settings of the installed platform, where the client id is kept.
util::ClientIdStore& clientIdStore();

} // namespace vx7::platform
