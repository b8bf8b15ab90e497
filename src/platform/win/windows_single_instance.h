#pragma once

#include <chrono>
#include <span>
#include <string_view>
#include <vector>

#include "src/platform/platform_objects.h"
#include "src/platform/win/owned_handles.h"
#include "winapi/window.h"

namespace vx7::platform::win {

// The first start of the program holds the named mutex and a hidden window; a later start
// hands its arguments to that window (WM_COPYDATA, the arguments' UTF-8 bytes joined by NULs)
// and is then ended by its caller. A later start whose hand-over is not taken within
// handOverLimit (the first instance stopped, hung or gone without letting go of the mutex)
// throws instead; one that finds the mutex free meanwhile becomes the first.
class WindowsSingleInstance : public SingleInstance {
public:
    static constexpr const char16_t* mutexName = u"vx7-app-mutex";
    static constexpr const char16_t* windowClassName = u"vx7-singleton-window";
    static constexpr ULONG_PTR dataWord = 0x56583700;
    // The longest command line (32767 UTF-16 units) as UTF-8.
    static constexpr std::size_t maxHandOverBytes = 3 * 32767;
    static constexpr std::chrono::seconds handOverLimit{5};

    // Throws std::system_error (the last error as an HRESULT) when the mutex cannot be made, and
    // std::runtime_error when a later start cannot hand over.
    explicit WindowsSingleInstance(std::span<const std::string_view> arguments);
    ~WindowsSingleInstance() override = default;

    bool isPrimary() override;
    // Listeners run on the thread that made the object, from its message loop.
    void addActivationListener(ActivationListener listener) override;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Whether this process now owns the mutex.
    bool takeOwnership();
    void createWindow();
    void forward(std::span<const std::string_view> arguments);
    bool onCopyData(const COPYDATASTRUCT& data);

    UniqueHandle mutex;
    MutexOwnership ownership;
    UniqueWindow window;
    std::vector<ActivationListener> listeners;
};

} // namespace vx7::platform::win
