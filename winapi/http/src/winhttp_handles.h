#pragma once

// WinHTTP's handles: what each names, and the table that gives every handle a value of its own
// that is never given again, so that a call with a closed handle is told apart from one with a
// handle that never was.

#include <cstddef>
#include <memory>
#include <mutex>

#include "winapi/winhttp.h"

namespace winapi::detail::winhttp {

enum class Kind { Session, Connect, Request };

// The status callback of a handle, as a notification finds it.
struct Notifier {
    WINHTTP_STATUS_CALLBACK callback = nullptr;
    DWORD notifications = 0;
    DWORD_PTR context = 0;

    void notify(HINTERNET handle, DWORD status, LPVOID information, DWORD length) const
    {
        if (callback != nullptr && (notifications & status) != 0) {
            callback(handle, context, status, information, length);
        }
    }
};

struct Object {
    explicit Object(Kind kind) : kind(kind) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const Kind kind;
    bool async = false;
    // Guards the notifier and, for a request, its state.
    std::mutex mutex;
    Notifier notifier;
};

HINTERNET remember(std::shared_ptr<Object> object);
// The object of an open handle of that kind; otherwise null with ERROR_INVALID_HANDLE. A handle
// that was closed is reported, with the function's name, as a fault of the caller.
std::shared_ptr<Object> find(HINTERNET handle, const char* function);
// Takes the handle out of the table, for its close; the same failures as find.
std::shared_ptr<Object> forget(HINTERNET handle, const char* function);

// Calls made with a closed handle since the process started.
std::size_t callsOnClosedHandles();

} // namespace winapi::detail::winhttp
