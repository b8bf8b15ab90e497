#include "src/platform/win/windows_single_instance.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "src/util/util.h"
#include "winapi/errors.h"
#include "winapi/exception.h"
#include "winapi/module.h"

namespace vx7::platform::win {

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || text.size() - i < length) {
            return false;
        }
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

WindowsSingleInstance::WindowsSingleInstance(std::span<const std::string_view> arguments)
    : mutex(CreateMutexExW(nullptr, mutexName, 0, MUTEX_ALL_ACCESS))
{
    if (!mutex) {
        throw std::system_error(HRESULT_FROM_WIN32(GetLastError()), winapi::win32_category(),
                                "Failed to create the single-instance mutex");
    }
    if (takeOwnership()) {
        createWindow();
    } else {
        forward(arguments);
    }
}

bool WindowsSingleInstance::takeOwnership()
{
    switch (WaitForSingleObjectEx(mutex.get(), 0, FALSE)) {
    case WAIT_TIMEOUT:
        return false;
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        // A previous primary that ended without letting go counts as gone.
        ownership = MutexOwnership(mutex.get());
        return true;
    default:
        RaiseFailFastException(nullptr, nullptr, 0);
    }
}

bool WindowsSingleInstance::isPrimary()
{
    return static_cast<bool>(ownership);
}

void WindowsSingleInstance::addActivationListener(ActivationListener listener)
{
    listeners.push_back(std::move(listener));
}

void WindowsSingleInstance::createWindow()
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = windowClassName;
    // Registered already by an earlier object of this process: the class is the same.
    RegisterClassExW(&windowClass);
    window = UniqueWindow(
        CreateWindowExW(0, windowClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr));
    if (window) {
        SetWindowLongPtrW(window.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

void WindowsSingleInstance::forward(std::span<const std::string_view> arguments)
{
    std::string buffer;
    for (auto argument : arguments) {
        if (!buffer.empty()) {
            buffer += '\0';
        }
        buffer += argument;
    }
    COPYDATASTRUCT data{dataWord, static_cast<DWORD>(buffer.size()), buffer.data()};
    // A first instance that is stopped, hung or busy for good holds up no later start: this one
    // gives up in time and says so. One that is still starting or just ending gets the same time
    // to show its window or to let go of the mutex, which makes this start the first.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + handOverLimit;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        HWND primary = FindWindowW(windowClassName, nullptr);
        DWORD_PTR answer = 0;
        // The answer is not looked at: a primary without a listener yet refuses, as it may.
        if (primary && left.count() > 0
            && SendMessageTimeoutW(primary, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                   static_cast<UINT>(left.count()), &answer)) {
            return;
        }
        if (takeOwnership()) {
            createWindow();
            return;
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error(fmt::format("The running instance of the program did not take this start's "
                                                 "arguments within {} seconds",
                                                 handOverLimit.count()));
        }
        // The first instance's window or its end gives no notice: look again after this long.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

LRESULT CALLBACK WindowsSingleInstance::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<WindowsSingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) {
        return 0;
    }
    // A listener's exception stops here, before the system.
    try {
        return self->onCopyData(*reinterpret_cast<const COPYDATASTRUCT*>(lParam)) ? 1 : 0;
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Activation listener failed with exception: {}", error.what());
    } catch (...) {
        SPDLOG_ERROR("Activation listener failed with unknown exception");
    }
    return 0;
}

bool WindowsSingleInstance::onCopyData(const COPYDATASTRUCT& data)
{
    if (listeners.empty()) {
        return false;
    }
    if (data.dwData != dataWord) {
        SPDLOG_WARN("Refused a hand-over with the data word {:#x}", data.dwData);
        return false;
    }
    // A real start hands over at least its program path, as UTF-8, no longer than a command line.
    std::string_view bytes(static_cast<const char*>(data.lpData), data.lpData ? data.cbData : 0);
    if (bytes.empty() || bytes.size() > maxHandOverBytes) {
        SPDLOG_WARN("Refused a hand-over of {} bytes", data.cbData);
        return false;
    }
    if (!isUtf8(bytes)) {
        SPDLOG_WARN("Refused a hand-over that is not UTF-8 ({} bytes)", bytes.size());
        return false;
    }
    auto arguments = util::split(bytes, '\0');
    for (const auto& listener : listeners) {
        listener(arguments);
    }
    return true;
}

} // namespace vx7::platform::win
