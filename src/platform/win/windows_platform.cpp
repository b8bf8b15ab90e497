/*
 * Implements Platform for Windows. The constructor sets up COM as a single-threaded apartment on
 * the constructing thread, then makes the WindowsSettings and WindowsDownloader objects that the
 * settings, auto-start and HTTP calls forward to. The clock and data protection are reached by
 * loading their system library and function by name on each call. Main-thread work goes through
 * one dispatcher queue, bound to whichever thread first asks for it. runOnMainThread and the
 * periodic timer's ticks both post into that queue, so the first request for it has to come from
 * the main thread.
 */
#include "src/platform/win/windows_platform.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <iostream>
#include <stdexcept>

#include "src/platform/win/conversions.h"
#include "src/platform/win/enciphered.h"
#include "src/platform/win/windows_downloader.h"
#include "src/platform/win/windows_settings.h"
#include "src/platform/win/windows_single_instance.h"
#include "winapi/clock.h"
#include "winapi/com.h"
#include "winapi/data_protection.h"
#include "winapi/known_folders.h"
#include "winapi/language.h"
#include "winapi/launcher.h"
#include "winapi/uri.h"

namespace vx7::platform::win {

namespace {

using winrt::Windows::System::DispatcherQueue;
using winrt::Windows::System::DispatcherQueueController;
using winrt::Windows::System::DispatcherQueueHandler;
using winrt::Windows::System::DispatcherQueuePriority;
using winrt::Windows::System::Threading::ThreadPoolTimer;

// The system functions behind the clock and data protection, looked up when used.
constexpr Enciphered kernelLibrary{"kernel32.dll"};
constexpr Enciphered clockFunction{"GetSystemTimeAsFileTime"};
constexpr Enciphered protectionLibrary{"crypt32.dll"};
constexpr Enciphered protectFunction{"CryptProtectData"};
constexpr Enciphered unprotectFunction{"CryptUnprotectData"};

// Throws the caller's own failure text rather than a system error, so every failure of an
// operation reads the same.
HMODULE loadLibrary(const std::string& name, const char* failure)
{
    HMODULE library = LoadLibraryA(name.c_str());
    if (!library) {
        throw std::runtime_error(failure);
    }
    return library;
}

// Runs data protection or its inverse, looked up by name, over the bytes; throws the failure
// text when it fails.
template <typename Function>
std::vector<uint8_t> protection(const std::string& name, std::span<const uint8_t> data, const char* failure)
{
    HMODULE library = loadLibrary(protectionLibrary.text(), failure);
    // loadFunction throws when the name is not found, so the pointer is never null here.
    auto function = reinterpret_cast<Function*>(reinterpret_cast<void*>(loadFunction(library, name.c_str())));
    // The blob points straight at the caller's bytes; the size is narrowed to DWORD.
    DATA_BLOB input{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
    DATA_BLOB output{};
    // Both protection functions take the same seven arguments, so one template serves both. No
    // description, extra entropy or prompt is given, and CRYPTPROTECT_UI_FORBIDDEN makes the call
    // fail instead of showing any dialog.
    if (!function(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        throw std::runtime_error(failure);
    }
    // The system allocates the output. It is copied into the vector and then given back with
    // LocalFree.
    std::vector<uint8_t> result(output.pbData, output.pbData + output.cbData);
    LocalFree(output.pbData);
    return result;
}

// Deleter for strings the shell allocates with COM task memory.
struct TaskMemory {
    void operator()(PWSTR text) const { CoTaskMemFree(text); }
};

} // namespace

WindowsPlatform::WindowsPlatform()
{
    // S_FALSE, returned when the thread is already initialised, counts as success. A thread
    // already in another apartment mode fails, and the constructor throws before any member is
    // made.
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result)) {
        throw winrt::hresult_error(result);
    }
    downloader = std::make_unique<WindowsDownloader>();
    settings = std::make_unique<WindowsSettings>();
}

WindowsPlatform::~WindowsPlatform()
{
    // Explicit resets fix the teardown order, settings before downloader, whatever order the
    // members are declared in.
    settings.reset();
    downloader.reset();
}

std::optional<std::string> WindowsPlatform::getSettingsValue(std::string_view key)
{
    return settings->getSettingsValue(key);
}

void WindowsPlatform::setSettingsValue(std::string_view key, std::string_view value)
{
    settings->setSettingsValue(key, value);
}

void WindowsPlatform::deleteSetting(std::string_view key)
{
    settings->deleteSetting(key);
}

lazy<bool> WindowsPlatform::getAutoStartState()
{
    // The coroutine captures this, so the platform has to outlive the returned task.
    co_return co_await settings->getAutoStartState();
}

lazy<OperationResult> WindowsPlatform::setAutoStart(bool enabled)
{
    co_return co_await settings->setAutoStart(enabled);
}

bool WindowsPlatform::isAlwaysOnTop()
{
    return settings->isAlwaysOnTop();
}

OperationResult WindowsPlatform::setAlwaysOnTop(bool onTop)
{
    return settings->setAlwaysOnTop(onTop);
}

uint64_t WindowsPlatform::now()
{
    constexpr const char* failure = "Failed to read the system clock";
    HMODULE kernel = loadLibrary(kernelLibrary.text(), failure);
    auto getTime = reinterpret_cast<decltype(&GetSystemTimeAsFileTime)>(
        reinterpret_cast<void*>(GetProcAddress(kernel, clockFunction.text().c_str())));
    if (!getTime) {
        throw std::runtime_error(failure);
    }
    FILETIME time{};
    getTime(&time);
    // 100-ns intervals since 1601, and the seconds from 1601 to 1970.
    uint64_t intervals = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return intervals / 10'000'000 - 11'644'473'600ULL;
}

std::vector<uint8_t> WindowsPlatform::protectData(std::span<const uint8_t> data)
{
    return protection<decltype(CryptProtectData)>(protectFunction.text(), data, "Failed to protect data");
}

std::vector<uint8_t> WindowsPlatform::unprotectData(std::span<const uint8_t> data)
{
    return protection<decltype(CryptUnprotectData)>(unprotectFunction.text(), data, "Failed to unprotect data");
}

std::filesystem::path WindowsPlatform::dataDirectory()
{
    return appDataDirectory();
}

lazy<HttpResponse> WindowsPlatform::sendHttpRequest(const HttpRequest& request)
{
    return downloader->download(request);
}

std::unique_ptr<AccessibilityMonitor> WindowsPlatform::createAccessibilityMonitor(std::function<void()> onChanged)
{
    return std::make_unique<WindowsAccessibilityMonitor>(std::move(onChanged));
}

lazy<bool> WindowsPlatform::launchUrlInBrowser(std::string url)
{
    bool launched = false;
    // The query stays out of the log: a sign-on page's carries the installation's client id, a
    // mail address's the article's text.
    auto shown = std::string_view(url).substr(0, url.find('?'));
    try {
        // A string that is not a valid URI makes the Uri constructor throw. It is caught below, so
        // the task answers false instead of failing.
        winrt::Windows::Foundation::Uri uri(toWideString(url));
        launched = co_await winrt::Windows::System::Launcher::LaunchUriAsync(uri);
    } catch (const winrt::hresult_error& error) {
        SPDLOG_ERROR("Failed launching url '{}' with error: '{}'", shown, winrt::to_string(error.message()));
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Failed launching url '{}' with error: '{}'", shown, error.what());
    } catch (...) {
        SPDLOG_ERROR("Failed launching url '{}' with unknown exception", shown);
    }
    co_return launched;
}

std::unique_ptr<PeriodicTimer> WindowsPlatform::createPeriodicTimer(std::chrono::seconds period,
                                                                   std::function<void()> onTick)
{
    return std::make_unique<WindowsPeriodicTimer>(period, std::move(onTick));
}

void WindowsPlatform::runOnMainThread(util::Task&& task)
{
    auto queue = mainThreadDispatcherQueue();
    // An exception that escapes the task goes back to the queue as an HRESULT.
    DispatcherQueueHandler item([task = std::move(task)]() mutable { task(); });
    // TryEnqueue answers false when the queue no longer accepts work, for example while it is
    // shutting down.
    if (!queue.TryEnqueue(DispatcherQueuePriority::Normal, item)) {
        throw std::runtime_error("Unable to queue function in main thread dispatcher queue");
    }
}

std::unique_ptr<SingleInstance> WindowsPlatform::createSingleInstance(std::span<const std::string_view> arguments)
{
    return std::make_unique<WindowsSingleInstance>(arguments);
}

std::string_view WindowsPlatform::language()
{
    constexpr LANGID danish = 6;
    // The mask keeps the primary language id. For example, 0x0406 & 0x3FF is 6, which gives "da";
    // 0x0409 gives 9, which gives "en".
    return (GetUserDefaultUILanguage() & 0x3FF) == danish ? "da" : "en";
}

// Shared between the timer object and each queued tick. The shared pointer keeps it alive for a
// tick that is still in the queue after the timer is destroyed.
struct WindowsPeriodicTimer::Ticks {
    std::function<void()> onTick;
    std::atomic<bool> cancelled{false};
};

WindowsPeriodicTimer::WindowsPeriodicTimer(std::chrono::seconds period, std::function<void()> onTick)
    : ticks(std::make_shared<Ticks>())
{
    ticks->onTick = std::move(onTick);
    // Each tick moves to the main thread before it calls back. A tick still on its way when the
    // timer goes is dropped there: the callback never runs after the timer is gone.
    auto elapsed = [ticks = ticks](const ThreadPoolTimer&) {
        // Runs on a thread-pool thread. If the queue was not already made from the main thread,
        // this call would bind it to the pool thread. When TryEnqueue fails, that tick is lost.
        mainThreadDispatcherQueue().TryEnqueue(DispatcherQueuePriority::Normal, [ticks] {
            if (!ticks->cancelled) {
                // An exception ends only this tick.
                try {
                    ticks->onTick();
                } catch (...) {
                }
            }
        });
    };
    timer = ThreadPoolTimer::CreatePeriodicTimer(elapsed, winrt::Windows::Foundation::TimeSpan(period));
}

WindowsPeriodicTimer::~WindowsPeriodicTimer()
{
    cancel();
}

void WindowsPeriodicTimer::cancel()
{
    // The flag is set before the timer stops, so ticks that are already queued see it and skip the
    // callback.
    ticks->cancelled = true;
    timer.Cancel();
}

WindowsAccessibilityMonitor::WindowsAccessibilityMonitor(std::function<void()> onChanged)
{
    // Never called: the answer never changes.
    onChanged = nullptr;
}

bool WindowsAccessibilityMonitor::hasAccessibilityRights()
{
    // Always true on this platform, and the request below does nothing.
    return true;
}

void WindowsAccessibilityMonitor::requestAccessibilityRights() {}

std::filesystem::path appDataDirectory()
{
    PWSTR folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    // Ownership is taken before the result is checked, because the shell's string has to be freed
    // even when the call fails.
    std::unique_ptr<char16_t, TaskMemory> owned(folder);
    if (FAILED(result)) {
        throw std::runtime_error(fmt::format("Failed to retrieve path of appdata folder with HRESULT: {}", result));
    }
    auto path = std::filesystem::path(std::u16string(folder)) / "Valmerik.com" / "vx7";
    try {
        // Succeeds without doing anything when the folders already exist, so each call can safely
        // repeat it.
        std::filesystem::create_directories(path);
    } catch (const std::filesystem::filesystem_error& error) {
        // The error goes to standard error and is then rethrown unchanged.
        std::cerr << "Filesystem error while attempting to create path: " << path.string()
                  << " Error code: " << error.code().category().name() << ":" << error.code().value()
                  << "Explanatory string: " << error.what();
        throw;
    }
    return path;
}

DispatcherQueue mainThreadDispatcherQueue()
{
    // Made by the first call, on the thread that makes it; a failure leaves it unmade.
    static DispatcherQueueController controller = [] {
        // The queue runs on the calling thread's message loop, with that thread in a
        // single-threaded COM apartment.
        DispatcherQueueOptions options{sizeof(DispatcherQueueOptions), DQTYPE_THREAD_CURRENT, DQTAT_COM_STA};
        DispatcherQueueController made{nullptr};
        winrt::check_hresult(CreateDispatcherQueueController(options, &made));
        return made;
    }();
    return controller.DispatcherQueue();
}

// Throws the same generic text for any missing function; the name is not included in the message.
FARPROC loadFunction(HMODULE module, const char* name)
{
    FARPROC function = GetProcAddress(module, name);
    if (!function) {
        throw std::runtime_error("Failed loading function");
    }
    return function;
}

} // namespace vx7::platform::win
