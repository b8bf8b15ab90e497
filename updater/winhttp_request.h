#pragma once

// One request of a session opened for asynchronous use. Every call on the request's handle is
// made from the thread that uses this object, the close included; WinHTTP's notifications, which
// come on threads of its own, only record what happened. So a stop can end a wait at once without
// any thread calling WinHTTP with the handle after its close (which WinHTTP forbids).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

#include "winapi/winhttp.h"

namespace vx7::updater {

class WinHttpRequest {
public:
    // Takes the handle of an opened request; throws std::system_error (WinHttpErrorCategory).
    explicit WinHttpRequest(HINTERNET request);
    // Closes the handle and waits for its closing notification, WinHTTP's last word on it.
    ~WinHttpRequest();
    WinHttpRequest(const WinHttpRequest&) = delete;
    WinHttpRequest& operator=(const WinHttpRequest&) = delete;

    // Each waits for its call to complete and throws std::system_error (WinHttpErrorCategory)
    // when it fails, std::runtime_error "Operation cancelled by user" on a stop.
    void send(std::stop_token stop);
    void receiveResponse(std::stop_token stop);
    // 0 once the body is complete.
    DWORD queryDataAvailable(std::stop_token stop);
    // At most `wanted` bytes (and at most the buffer's size); empty at the end of the body.
    std::span<const uint8_t> read(std::size_t wanted, std::stop_token stop);

    // Throws std::system_error in the system category.
    DWORD statusCode();

private:
    static void onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information, DWORD length);

    // Makes the call and waits for its notification.
    template <typename Call>
    void complete(Call call, std::stop_token stop);

    HINTERNET handle_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    // What the last notification told (guarded by mutex_).
    bool done_ = false;
    DWORD status_ = 0;
    DWORD number_ = 0;
    DWORD error_ = 0;
    bool closing_ = false;
    // Where the body's bytes are read to; WinHTTP may write to it until the closing notification.
    std::vector<uint8_t> buffer_;
};

} // namespace vx7::updater
