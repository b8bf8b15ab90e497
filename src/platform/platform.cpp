/*
 * Holds the process-wide Platform and offers each of its operations as a free function that
 * forwards to it. The instance is made on first use, under a mutex, by createPlatform. The default
 * createPlatform is weak and throws, so a program supplies its own definition. replaceInstance
 * swaps in another instance and returns the old one. Protected settings sit on top of this: text
 * goes through the platform's data protection and is stored as Base64, and reading undoes both
 * steps. clientIdStore adapts the free functions to the client id store interface.
 */
#include "src/platform/platform.h"

#include <mutex>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "src/platform/mail_address.h"
#include "src/util/base64.h"
#include "src/util/main_thread.h"

namespace vx7::platform {

namespace {

// One mutex guards both first creation and replacement, so the two never race on the pointer.
struct Holder {
    std::mutex mutex;
    std::unique_ptr<Platform> platform;
};

Holder& holder()
{
    // A function-local static is built on its first call, so the holder exists even when another
    // file's static initialisation reaches instance() first.
    static Holder h;
    return h;
}

// Coroutines of the portable layers hop to the main thread through the platform's queue.
[[maybe_unused]] const bool mainThreadPosterInstalled = (util::setMainThreadPoster(&runOnMainThread), true);

} // namespace

// Weak, so a strong definition linked in from elsewhere takes its place; with none, the first
// instance() call throws std::logic_error.
__attribute__((weak)) std::unique_ptr<Platform> createPlatform()
{
    throw std::logic_error("No platform has been installed");
}

Platform& instance()
{
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // The lock stays held while createPlatform runs. If it throws, nothing is stored and the next
    // call tries again.
    if (!h.platform) {
        h.platform = createPlatform();
    }
    return *h.platform;
}

std::unique_ptr<Platform> replaceInstance(std::unique_ptr<Platform> platform)
{
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // After the swap the parameter holds the previous instance, which goes back to the caller.
    // References taken from instance() before this point at it and last only as long as the caller
    // keeps it.
    std::swap(h.platform, platform);
    return platform;
}

std::optional<std::string> getSettingsValue(std::string_view key)
{
    return instance().getSettingsValue(key);
}

void setSettingsValue(std::string_view key, std::string_view value)
{
    instance().setSettingsValue(key, value);
}

void deleteSetting(std::string_view key)
{
    instance().deleteSetting(key);
}

lazy<bool> getAutoStartState()
{
    return instance().getAutoStartState();
}

lazy<OperationResult> setAutoStart(bool enabled)
{
    return instance().setAutoStart(enabled);
}

bool isAlwaysOnTop()
{
    return instance().isAlwaysOnTop();
}

OperationResult setAlwaysOnTop(bool onTop)
{
    return instance().setAlwaysOnTop(onTop);
}

uint64_t now()
{
    return instance().now();
}

std::filesystem::path dataDirectory()
{
    return instance().dataDirectory();
}

lazy<HttpResponse> sendHttpRequest(const HttpRequest& request)
{
    return instance().sendHttpRequest(request);
}

std::unique_ptr<AccessibilityMonitor> createAccessibilityMonitor(std::function<void()> onChanged)
{
    return instance().createAccessibilityMonitor(std::move(onChanged));
}

lazy<bool> launchUrlInBrowser(std::string url)
{
    // Every address the program opens passes here: a link of an article, a page's new window, a
    // sign-on page. What was left out came from an article: only its count is logged.
    auto launchable = launchableAddress(url);
    if (launchable.dropped > 0) {
        SPDLOG_INFO("Left out {} parts of a mail address that are not to, cc, bcc, subject or body",
                    launchable.dropped);
    }
    return instance().launchUrlInBrowser(std::move(launchable.address));
}

std::unique_ptr<PeriodicTimer> createPeriodicTimer(std::chrono::seconds period, std::function<void()> onTick)
{
    return instance().createPeriodicTimer(period, std::move(onTick));
}

void runOnMainThread(util::Task&& task)
{
    instance().runOnMainThread(std::move(task));
}

std::unique_ptr<SingleInstance> createSingleInstance(std::span<const std::string_view> arguments)
{
    return instance().createSingleInstance(arguments);
}

std::string_view language()
{
    return instance().language();
}

std::string protectString(std::string_view text)
{
    // The characters are handed over as raw bytes, without any encoding conversion.
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return util::base64Encode(instance().protectData(bytes));
}

std::string unprotectString(std::string_view text)
{
    // A decode or unprotect failure propagates as an exception; getProtectedSettingsValue is the
    // caller that turns it into an empty result.
    auto protectedBytes = util::base64Decode(text);
    auto plain = instance().unprotectData(protectedBytes);
    return std::string(plain.begin(), plain.end());
}

std::optional<std::string> getProtectedSettingsValue(std::string_view key)
{
    auto stored = getSettingsValue(key);
    if (!stored) {
        return std::nullopt;
    }
    // Only unprotecting is guarded: a failure while reading the stored setting still propagates.
    try {
        return unprotectString(*stored);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void setProtectedSettingsValue(std::string_view key, std::string_view value)
{
    setSettingsValue(key, protectString(value));
}

util::ClientIdStore& clientIdStore()
{
    // Every method forwards to the free function, so the store reaches whatever instance is
    // current at call time, including one installed by replaceInstance after the store was made.
    struct Store final : util::ClientIdStore {
        std::optional<std::string> getSettingsValue(std::string_view key) override
        {
            return platform::getSettingsValue(key);
        }
        std::string unprotectString(std::string_view text) override { return platform::unprotectString(text); }
        void setProtectedSettingsValue(std::string_view key, std::string_view value) override
        {
            platform::setProtectedSettingsValue(key, value);
        }
    };
    static Store store;
    return store;
}

} // namespace vx7::platform
