#pragma once

#include <utility>

#include <windows.h>

namespace vx7::platform::win {

// A kernel-object handle, closed with CloseHandle when it goes.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    ~UniqueHandle()
    {
        if (handle_) {
            CloseHandle(handle_);
        }
    }
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

// The ownership of a mutex that this thread acquired, given back with ReleaseMutex.
class MutexOwnership {
public:
    MutexOwnership() = default;
    explicit MutexOwnership(HANDLE mutex) : mutex_(mutex) {}
    ~MutexOwnership()
    {
        if (mutex_) {
            ReleaseMutex(mutex_);
        }
    }
    MutexOwnership(MutexOwnership&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    MutexOwnership& operator=(MutexOwnership&& other) noexcept
    {
        std::swap(mutex_, other.mutex_);
        return *this;
    }

    explicit operator bool() const { return mutex_ != nullptr; }

private:
    HANDLE mutex_ = nullptr;
};

// A window, destroyed with DestroyWindow (on the thread that made it) when it goes.
class UniqueWindow {
public:
    UniqueWindow() = default;
    explicit UniqueWindow(HWND window) : window_(window) {}
    ~UniqueWindow()
    {
        if (window_) {
            DestroyWindow(window_);
        }
    }
    UniqueWindow(UniqueWindow&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}
    UniqueWindow& operator=(UniqueWindow&& other) noexcept
    {
        std::swap(window_, other.window_);
        return *this;
    }

    HWND get() const { return window_; }
    explicit operator bool() const { return window_ != nullptr; }

private:
    HWND window_ = nullptr;
};

} // namespace vx7::platform::win
