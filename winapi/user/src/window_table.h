#pragma once

// The process's window classes and windows. A handle is never reused, so a stale handle stays
// invalid (error 1400). Windows of other processes found by FindWindowW get local proxy handles.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "winapi/window.h"

namespace winapi::detail {

class EventLoop;
class WindowListener;

struct WindowClass {
    std::u16string name;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    UINT style = 0;
    HICON icon = nullptr;
};

struct Window {
    Window();
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> windowClass;
    WNDPROC proc = nullptr;
    std::u16string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    HINSTANCE instance = nullptr;
    // The window's own icons (WM_SETICON): small and big.
    std::atomic<HICON> icons[2]{};
    // The outer rectangle; while minimised the parked one, and normalRect the one to restore.
    RECT rect{};
    RECT normalRect{};
    UINT dpi = 96;
    // A window of another program on the desktop (made by the test driver).
    bool otherProgram = false;
    std::atomic<LONG_PTR> userData{0};
    bool messageOnly = false;
    std::atomic<bool> destroying{false};

    // Owner thread of a local window.
    std::weak_ptr<EventLoop> loop;
    DWORD threadId = 0;
    // Makes a top-level window findable from other processes.
    std::unique_ptr<WindowListener> listener;

    // A window of another process: where to reach it.
    std::string remoteSocket;
    bool isRemote() const { return !remoteSocket.empty(); }
};

// Class names compare without regard to ASCII case, as window class names do.
std::u16string foldClassName(std::u16string_view name);

class WindowTable {
public:
    static WindowTable& instance();

    // False when a class of that name exists already.
    bool registerClass(std::shared_ptr<const WindowClass> windowClass);
    std::shared_ptr<const WindowClass> findClass(std::u16string_view name) const;

    HWND add(std::shared_ptr<Window> window);
    std::shared_ptr<Window> find(HWND handle) const;
    // Sets ERROR_INVALID_WINDOW_HANDLE when the handle names no window.
    std::shared_ptr<Window> findOrFail(HWND handle) const;
    void remove(HWND handle);
    // Local top-level windows (not message-only) of the class, oldest first.
    std::vector<std::shared_ptr<Window>> findTopLevel(std::u16string_view className) const;
    std::vector<std::shared_ptr<Window>> windowsOf(const EventLoop* loop) const;
    // The same proxy handle for the same socket.
    HWND remoteProxy(const std::string& socketPath);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::u16string, std::shared_ptr<const WindowClass>> classes_;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows_;
    std::unordered_map<std::string, HWND> proxies_;
    uintptr_t nextHandle_ = 0x10000;
};

// Calls the window's procedure on the calling thread; 0 when the window is gone.
LRESULT callWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Removes a window without messages (its thread ended).
void discardWindow(const std::shared_ptr<Window>& window);

} // namespace winapi::detail
