#pragma once

// Top-level windows seen from other processes of the same user. A window is published as a
// Unix-domain socket in the user's private runtime folder (0700), one folder per class name;
// FindWindowW lists that folder, SendMessageW with WM_COPYDATA connects and sends the bytes.
// The receiver takes the message only while its thread pumps, checks that the peer runs as
// the same user and refuses data above a fixed size.

#include <filesystem>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "winapi/src/event_loop.h"

namespace winapi::detail {

// The most bytes that WM_COPYDATA carries from one process to another.
inline constexpr DWORD maxRemoteCopyDataBytes = 1u << 20;
// A window takes at most this many connections whose request has not yet come in whole, and
// drops each that has not brought its whole request within the idle limit.
inline constexpr std::size_t maxRemoteConnections = 8;
inline constexpr std::chrono::seconds remoteIdleLimit{3};

// What a sender writes to a window's socket: this header, then cbData bytes. The answer is the
// window procedure's result as a 64-bit integer.
struct RemoteRequestHeader {
    uint32_t magic;
    uint32_t message;
    uint64_t wParam;
    uint64_t dwData;
    uint32_t cbData;
    uint32_t reserved;
};
inline constexpr uint32_t remoteRequestMagic = 0x7658374D;

class WindowListener {
public:
    // Null when the window cannot be published (no runtime folder, path too long).
    static std::unique_ptr<WindowListener> publish(const std::shared_ptr<EventLoop>& loop, HWND window,
                                                   std::u16string_view className);
    ~WindowListener();
    WindowListener(const WindowListener&) = delete;
    WindowListener& operator=(const WindowListener&) = delete;

private:
    struct Connection;
    WindowListener(std::weak_ptr<EventLoop> loop, HWND window, int fd, std::string path, int idleTimer);
    void acceptConnections();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void forget(const std::shared_ptr<Connection>& connection);
    // The idle timer goes off when the oldest connection reaches the idle limit.
    void armIdleTimer();
    void dropIdleConnections();

    std::weak_ptr<EventLoop> loop_;
    HWND window_;
    int listenFd_;
    int idleTimerFd_;
    std::string path_;
    EventLoop::WatchId watch_ = 0;
    EventLoop::WatchId idleWatch_ = 0;
    std::map<int, std::shared_ptr<Connection>> connections_;
};

// The socket of a live window of the class in another process; empty when there is none.
std::string findRemoteWindow(std::u16string_view className);
// Sends a message to a window of another process and waits for its answer, taking the calling
// thread's own sent messages meanwhile. Only WM_COPYDATA crosses. Nothing, with the last error
// set, when the peer is gone (ERROR_INVALID_WINDOW_HANDLE) or has not answered by the deadline
// (ERROR_TIMEOUT); without a deadline it waits as long as the peer lives.
std::optional<LRESULT> sendRemoteMessage(const std::string& socketPath, UINT message, WPARAM wParam, LPARAM lParam,
                                         std::optional<EventLoop::Clock::time_point> deadline = std::nullopt);

} // namespace winapi::detail
