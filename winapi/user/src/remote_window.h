#pragma once

// Top-level windows seen from other processes of the same user. A window is published as a
// Unix-domain socket in the user's private runtime folder (0700), one folder per class name;
// FindWindowW lists that folder, SendMessageW with WM_COPYDATA connects and sends the bytes.
// The receiver takes the message only while its thread pumps, checks that the peer runs as
// the same user and refuses data above a fixed size.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "winapi/src/event_loop.h"

namespace winapi::detail {

// The most bytes that WM_COPYDATA carries from one process to another.
inline constexpr DWORD maxRemoteCopyDataBytes = 1u << 20;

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
    WindowListener(std::weak_ptr<EventLoop> loop, HWND window, int fd, std::string path);
    void acceptConnections();
    void readFrom(const std::shared_ptr<Connection>& connection);
    void forget(const std::shared_ptr<Connection>& connection);

    std::weak_ptr<EventLoop> loop_;
    HWND window_;
    int listenFd_;
    std::string path_;
    EventLoop::WatchId watch_ = 0;
    std::map<int, std::shared_ptr<Connection>> connections_;
};

// The socket of a live window of the class in another process; empty when there is none.
std::string findRemoteWindow(std::u16string_view className);
// Sends a message to a window of another process and waits for its answer, taking the calling
// thread's own sent messages meanwhile. Only WM_COPYDATA crosses; 0 when the peer is gone.
LRESULT sendRemoteMessage(const std::string& socketPath, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace winapi::detail
