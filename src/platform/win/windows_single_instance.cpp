#include "src/platform/win/windows_single_instance.h"

#include <spdlog/spdlog.h>

#include <exception>
#include <string>
#include <system_error>

#include "src/util/util.h"
#include "winapi/errors.h"
#include "winapi/exception.h"
#include "winapi/module.h"

namespace vx7::platform::win {

WindowsSingleInstance::WindowsSingleInstance(std::span<const std::string_view> arguments)
    : mutex(CreateMutexExW(nullptr, mutexName, 0, MUTEX_ALL_ACCESS))
{
    if (!mutex) {
        throw std::system_error(HRESULT_FROM_WIN32(GetLastError()), winapi::win32_category(),
                                "Failed to create the single-instance mutex");
    }
    switch (WaitForSingleObjectEx(mutex.get(), 0, FALSE)) {
    case WAIT_TIMEOUT:
        break;
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        // A previous primary that ended without letting go counts as gone.
        ownership = MutexOwnership(mutex.get());
        break;
    default:
        RaiseFailFastException(nullptr, nullptr, 0);
    }
    if (ownership) {
        createWindow();
    } else {
        forward(arguments);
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
    HWND primary = FindWindowW(windowClassName, nullptr);
    if (!primary) {
        return;
    }
    COPYDATASTRUCT data{dataWord, static_cast<DWORD>(buffer.size()), buffer.data()};
    SendMessageW(primary, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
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
    if (listeners.empty() || data.dwData != dataWord) {
        return false;
    }
    auto arguments = util::split(std::string_view(static_cast<const char*>(data.lpData), data.cbData), '\0');
    for (const auto& listener : listeners) {
        listener(arguments);
    }
    return true;
}

} // namespace vx7::platform::win
