#pragma once

#include <utility>

#include "winapi/handles.h"
#include "winapi/mutex.h"
#include "winapi/window.h"

namespace vx7::platform::win {

// Owns what a Windows call handed out and gives it back with `release` when it goes.
template <typename Handle, auto release>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : handle_(handle) {}
    ~Owned()
    {
        if (handle_) {
            release(handle_);
        }
    }
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_ = nullptr;
};

// A kernel-object handle, closed with CloseHandle.
using UniqueHandle = Owned<HANDLE, CloseHandle>;
// The ownership of a mutex that this thread acquired, given back with ReleaseMutex.
using MutexOwnership = Owned<HANDLE, ReleaseMutex>;
// A window, destroyed with DestroyWindow (on the thread that made it).
using UniqueWindow = Owned<HWND, DestroyWindow>;

} // namespace vx7::platform::win
