#include "winapi/winhttp.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "winapi/http_core.h"
#include "winapi/internet_errors.h"
#include "winapi/src/utf.h"
#include "winapi/src/winhttp_handles.h"

namespace winapi::detail::winhttp {

namespace {

struct SessionObject : Object {
    SessionObject() : Object(Kind::Session) {}
    std::string userAgent;
    // Shared with the connections and requests made from it, which may outlive its handle.
    std::shared_ptr<http::Session> engine = std::make_shared<http::Session>();
};

struct ConnectObject : Object {
    ConnectObject() : Object(Kind::Connect) {}
    std::string userAgent;
    std::shared_ptr<http::Session> engine;
    std::string host;
    INTERNET_PORT port = 0;
};

// What the transfer thread hands to the reading thread.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    bool headKnown = false;
    int32_t status = 0;
    std::vector<uint8_t> buffered;
    bool complete = false;
    std::optional<DWORD> failure;
    bool abandoned = false;
    // The engine holds back the body while this much waits to be read, so that a reader that
    // stops early never makes the whole body sit in memory.
    static constexpr std::size_t window = 256 * 1024;
    bool paused = false;
    http::TransferId transfer = 0;
    // The request's handle was closed: a call that waits on the exchange fails at once.
    bool cancelled = false;
};

// Lets the engine go on with a transfer held back for the reader; `lock` holds the exchange.
void resumeIfRoom(const std::shared_ptr<http::Session>& engine, Exchange& exchange, std::unique_lock<std::mutex>& lock)
{
    if (exchange.paused && (exchange.abandoned || exchange.buffered.size() < Exchange::window)) {
        exchange.paused = false;
        auto transfer = exchange.transfer;
        lock.unlock();
        engine->resume(transfer);
    }
}

// An asynchronous call's outcome, as its notification carries it.
struct Completion {
    DWORD status = 0;
    DWORD number = 0; // bytes available or read
    LPVOID buffer = nullptr;
    WINHTTP_ASYNC_RESULT error{};
};

struct RequestObject : Object {
    RequestObject() : Object(Kind::Request) {}
    ~RequestObject() override
    {
        if (exchange) {
            std::unique_lock lock(exchange->mutex);
            exchange->abandoned = true;
            resumeIfRoom(engine, *exchange, lock);
        }
    }
    std::string userAgent;
    std::shared_ptr<http::Session> engine;
    std::string method;
    std::string url;
    // The fields below are guarded by `mutex`.
    std::shared_ptr<Exchange> exchange;
    bool closed = false;
    // Asynchronous use: the call waiting for the request's thread, and whether one is pending.
    std::function<Completion()> work;
    bool pending = false;
    std::condition_variable wake;
};

// The core's codes are the same numbers, except that WinHTTP has one code for a broken connection
// and reports a failed TLS exchange as a secure failure. A refused certificate keeps its number
// under WinHTTP's name.
DWORD winHttpError(DWORD code)
{
    switch (code) {
    case ERROR_INTERNET_CONNECTION_RESET: return ERROR_WINHTTP_CONNECTION_ERROR;
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: return ERROR_WINHTTP_SECURE_FAILURE;
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID: return ERROR_WINHTTP_SECURE_CERT_DATE_INVALID;
    case ERROR_INTERNET_SEC_CERT_CN_INVALID: return ERROR_WINHTTP_SECURE_CERT_CN_INVALID;
    case ERROR_INTERNET_INVALID_CA: return ERROR_WINHTTP_SECURE_INVALID_CA;
    case ERROR_INTERNET_SEC_CERT_REVOKED: return ERROR_WINHTTP_SECURE_CERT_REVOKED;
    case ERROR_INTERNET_SEC_INVALID_CERT: return ERROR_WINHTTP_SECURE_INVALID_CERT;
    default: return code;
    }
}

bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

template <typename T>
std::shared_ptr<T> findOf(HINTERNET handle, Kind kind, const char* function)
{
    auto object = find(handle, function);
    if (object == nullptr) {
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}

// Handles made from another take its mode and its status callback.
void inherit(Object& child, Object& parent)
{
    std::lock_guard lock(parent.mutex);
    child.async = parent.async;
    child.notifier.callback = parent.notifier.callback;
    child.notifier.notifications = parent.notifier.notifications;
}

// The calls themselves, waiting as long as they take; each gives 0 or a WinHTTP error code.

DWORD performSend(RequestObject& request, std::vector<uint8_t> body)
{
    auto exchange = std::make_shared<Exchange>();
    {
        // A close either finds the exchange to cancel, or came first.
        std::lock_guard lock(request.mutex);
        if (request.closed) {
            return ERROR_WINHTTP_OPERATION_CANCELLED;
        }
        if (request.exchange) {
            return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
        }
        request.exchange = exchange;
    }
    http::Request transfer;
    transfer.method = request.method;
    transfer.url = request.url;
    transfer.userAgent = request.userAgent;
    transfer.body = std::move(body);
    transfer.bodySink = [exchange](const http::Response& head, std::span<const uint8_t> data) {
        std::lock_guard lock(exchange->mutex);
        if (exchange->abandoned) {
            return http::BodyAnswer::stop;
        }
        exchange->headKnown = true;
        exchange->status = head.statusCode;
        exchange->changed.notify_all();
        if (exchange->buffered.size() >= Exchange::window) {
            exchange->paused = true;
            return http::BodyAnswer::later;
        }
        exchange->buffered.insert(exchange->buffered.end(), data.begin(), data.end());
        return http::BodyAnswer::taken;
    };
    auto id = request.engine->start(std::move(transfer), [exchange](http::Result result) {
        std::lock_guard lock(exchange->mutex);
        exchange->complete = true;
        if (result) {
            exchange->headKnown = true;
            exchange->status = result->statusCode;
        } else {
            exchange->failure = winHttpError(result.error().code);
        }
        exchange->changed.notify_all();
    });
    std::unique_lock lock(exchange->mutex);
    exchange->transfer = id;
    exchange->changed.wait(lock, [&] { return exchange->headKnown || exchange->complete || exchange->cancelled; });
    if (exchange->cancelled) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    if (!exchange->headKnown && exchange->failure) {
        return *exchange->failure;
    }
    return 0;
}

std::shared_ptr<Exchange> exchangeOf(RequestObject& request)
{
    std::lock_guard lock(request.mutex);
    return request.exchange;
}

DWORD performReceive(RequestObject& request)
{
    auto exchange = exchangeOf(request);
    if (!exchange) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    std::lock_guard lock(exchange->mutex);
    if (exchange->cancelled) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    if (!exchange->headKnown) {
        return exchange->failure.value_or(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    return 0;
}

DWORD performQuery(RequestObject& request, DWORD& available)
{
    auto exchange = exchangeOf(request);
    if (!exchange) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    std::unique_lock lock(exchange->mutex);
    exchange->changed.wait(lock, [&] { return !exchange->buffered.empty() || exchange->complete || exchange->cancelled; });
    if (exchange->cancelled) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    if (exchange->buffered.empty() && exchange->failure) {
        return *exchange->failure;
    }
    available = static_cast<DWORD>(std::min<std::size_t>(exchange->buffered.size(), 0x7FFFFFFF));
    return 0;
}

DWORD performRead(RequestObject& request, LPVOID buffer, DWORD bytesToRead, DWORD& read)
{
    auto exchange = exchangeOf(request);
    if (!exchange) {
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    }
    if (bytesToRead > 0 && buffer == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::unique_lock lock(exchange->mutex);
    exchange->changed.wait(lock, [&] {
        return !exchange->buffered.empty() || exchange->complete || exchange->cancelled || bytesToRead == 0;
    });
    if (exchange->cancelled) {
        return ERROR_WINHTTP_OPERATION_CANCELLED;
    }
    if (exchange->buffered.empty() && exchange->failure) {
        return *exchange->failure;
    }
    auto count = std::min<std::size_t>(bytesToRead, exchange->buffered.size());
    std::memcpy(buffer, exchange->buffered.data(), count);
    exchange->buffered.erase(exchange->buffered.begin(), exchange->buffered.begin() + static_cast<std::ptrdiff_t>(count));
    resumeIfRoom(request.engine, *exchange, lock);
    read = static_cast<DWORD>(count);
    return 0;
}

Completion completed(DWORD status, DWORD_PTR api, DWORD error)
{
    Completion completion;
    if (error != 0) {
        completion.status = WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
        completion.error = WINHTTP_ASYNC_RESULT{api, error};
    } else {
        completion.status = status;
    }
    return completion;
}

// The thread of an asynchronous request: it runs the request's calls one at a time and tells
// each outcome to the status callback; once the handle is closed and nothing is pending, it makes
// the closing notification, the last, and ends.
void serve(std::shared_ptr<RequestObject> request, HINTERNET handle)
{
    std::unique_lock lock(request->mutex);
    for (;;) {
        request->wake.wait(lock, [&] { return request->work || request->closed; });
        if (!request->work) {
            auto notifier = request->notifier;
            lock.unlock();
            if (notifier.context != 0) {
                notifier.notify(handle, WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, &handle, sizeof handle);
            }
            return;
        }
        auto work = std::move(request->work);
        request->work = nullptr;
        lock.unlock();
        auto completion = work();
        lock.lock();
        // Before the notification, whose callback may start the next call.
        request->pending = false;
        auto notifier = request->notifier;
        lock.unlock();
        switch (completion.status) {
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            notifier.notify(handle, completion.status, &completion.number, sizeof completion.number);
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            notifier.notify(handle, completion.status, completion.buffer, completion.number);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            notifier.notify(handle, completion.status, &completion.error, sizeof completion.error);
            break;
        default:
            notifier.notify(handle, completion.status, nullptr, 0);
        }
        lock.lock();
    }
}

// Hands an asynchronous call to the request's thread.
BOOL start(RequestObject& request, std::function<Completion()> work)
{
    std::lock_guard lock(request.mutex);
    if (request.pending) {
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    request.pending = true;
    request.work = std::move(work);
    request.wake.notify_all();
    return TRUE;
}

BOOL finish(DWORD error)
{
    return error == 0 ? TRUE : fail(error);
}

} // namespace

} // namespace winapi::detail::winhttp

namespace wh = winapi::detail::winhttp;

HINTERNET WinHttpOpen(LPCWSTR userAgent, DWORD, LPCWSTR, LPCWSTR, DWORD flags)
{
    if ((flags & ~WINHTTP_FLAG_ASYNC) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<wh::SessionObject>();
    session->async = (flags & WINHTTP_FLAG_ASYNC) != 0;
    session->userAgent = winapi::detail::toUtf8(winapi::detail::fromWide(userAgent));
    return wh::remember(std::move(session));
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength)
{
    auto object = wh::find(handle, "WinHttpSetOption");
    if (object == nullptr) {
        return FALSE;
    }
    if (option == WINHTTP_OPTION_CONTEXT_VALUE) {
        if (buffer == nullptr || bufferLength != sizeof(DWORD_PTR)) {
            return wh::fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::lock_guard lock(object->mutex);
        std::memcpy(&object->notifier.context, buffer, sizeof(DWORD_PTR));
        return TRUE;
    }
    if (option != WINHTTP_OPTION_DECOMPRESSION && option != WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL) {
        return wh::fail(ERROR_WINHTTP_INVALID_OPTION);
    }
    if (buffer == nullptr || bufferLength != sizeof(DWORD)) {
        return wh::fail(ERROR_INSUFFICIENT_BUFFER);
    }
    return TRUE;
}

WINHTTP_STATUS_CALLBACK WinHttpSetStatusCallback(HINTERNET handle, WINHTTP_STATUS_CALLBACK callback,
                                                 DWORD notificationFlags, DWORD_PTR)
{
    auto object = wh::find(handle, "WinHttpSetStatusCallback");
    if (object == nullptr) {
        return WINHTTP_INVALID_STATUS_CALLBACK;
    }
    std::lock_guard lock(object->mutex);
    auto previous = object->notifier.callback;
    object->notifier.callback = callback;
    object->notifier.notifications = callback != nullptr ? notificationFlags : 0;
    return previous;
}

HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, DWORD)
{
    auto owner = wh::findOf<wh::SessionObject>(session, wh::Kind::Session, "WinHttpConnect");
    if (owner == nullptr) {
        return nullptr;
    }
    if (serverName == nullptr || *serverName == u'\0') {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return nullptr;
    }
    auto connect = std::make_shared<wh::ConnectObject>();
    wh::inherit(*connect, *owner);
    connect->userAgent = owner->userAgent;
    connect->engine = owner->engine;
    connect->host = winapi::detail::toUtf8(winapi::detail::fromWide(serverName));
    connect->port = port;
    return wh::remember(std::move(connect));
}

HINTERNET WinHttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*,
                             DWORD flags)
{
    auto owner = wh::findOf<wh::ConnectObject>(connect, wh::Kind::Connect, "WinHttpOpenRequest");
    if (owner == nullptr) {
        return nullptr;
    }
    auto request = std::make_shared<wh::RequestObject>();
    wh::inherit(*request, *owner);
    request->userAgent = owner->userAgent;
    request->engine = owner->engine;
    request->method = verb != nullptr ? winapi::detail::toUtf8(winapi::detail::fromWide(verb)) : "GET";
    std::string object = objectName != nullptr ? winapi::detail::toUtf8(winapi::detail::fromWide(objectName)) : "";
    if (object.empty() || object.front() != '/') {
        object.insert(object.begin(), '/');
    }
    bool secure = (flags & WINHTTP_FLAG_SECURE) != 0;
    bool ipv6 = owner->host.find(':') != std::string::npos;
    request->url = (secure ? "https://" : "http://") + (ipv6 ? "[" + owner->host + "]" : owner->host) + ":"
                   + std::to_string(owner->port) + object;
    auto handle = wh::remember(request);
    if (request->async) {
        std::thread(wh::serve, request, handle).detach();
    }
    return handle;
}

BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR, DWORD, LPVOID optional, DWORD optionalLength, DWORD,
                        DWORD_PTR context)
{
    auto object = wh::findOf<wh::RequestObject>(request, wh::Kind::Request, "WinHttpSendRequest");
    if (object == nullptr) {
        return FALSE;
    }
    std::vector<uint8_t> body;
    if (optional != nullptr && optionalLength > 0) {
        auto* bytes = static_cast<const uint8_t*>(optional);
        body.assign(bytes, bytes + optionalLength);
    }
    if (!object->async) {
        return wh::finish(wh::performSend(*object, std::move(body)));
    }
    {
        std::lock_guard lock(object->mutex);
        object->notifier.context = context;
    }
    return wh::start(*object, [object, body = std::move(body)]() mutable {
        return wh::completed(WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, API_SEND_REQUEST, wh::performSend(*object, std::move(body)));
    });
}

BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID)
{
    auto object = wh::findOf<wh::RequestObject>(request, wh::Kind::Request, "WinHttpReceiveResponse");
    if (object == nullptr) {
        return FALSE;
    }
    if (!object->async) {
        return wh::finish(wh::performReceive(*object));
    }
    return wh::start(*object, [object] {
        return wh::completed(WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, API_RECEIVE_RESPONSE, wh::performReceive(*object));
    });
}

BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, LPCWSTR, LPVOID buffer, LPDWORD bufferLength, LPDWORD)
{
    auto object = wh::findOf<wh::RequestObject>(request, wh::Kind::Request, "WinHttpQueryHeaders");
    if (object == nullptr) {
        return FALSE;
    }
    auto exchange = wh::exchangeOf(*object);
    if (!exchange) {
        return wh::fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    if (infoLevel != (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER)) {
        return wh::fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    }
    if (bufferLength == nullptr) {
        return wh::fail(ERROR_INVALID_PARAMETER);
    }
    if (buffer == nullptr || *bufferLength < sizeof(DWORD)) {
        *bufferLength = sizeof(DWORD);
        return wh::fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::lock_guard lock(exchange->mutex);
    auto status = static_cast<DWORD>(exchange->status);
    std::memcpy(buffer, &status, sizeof status);
    *bufferLength = sizeof(DWORD);
    return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET request, LPDWORD bytesAvailable)
{
    auto object = wh::findOf<wh::RequestObject>(request, wh::Kind::Request, "WinHttpQueryDataAvailable");
    if (object == nullptr) {
        return FALSE;
    }
    if (!object->async) {
        DWORD available = 0;
        auto error = wh::performQuery(*object, available);
        if (error == 0 && bytesAvailable != nullptr) {
            *bytesAvailable = available;
        }
        return wh::finish(error);
    }
    return wh::start(*object, [object] {
        DWORD available = 0;
        auto completion = wh::completed(WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE, API_QUERY_DATA_AVAILABLE,
                                    wh::performQuery(*object, available));
        completion.number = available;
        return completion;
    });
}

BOOL WinHttpReadData(HINTERNET request, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead)
{
    auto object = wh::findOf<wh::RequestObject>(request, wh::Kind::Request, "WinHttpReadData");
    if (object == nullptr) {
        return FALSE;
    }
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!object->async) {
        DWORD read = 0;
        auto error = wh::performRead(*object, buffer, bytesToRead, read);
        if (error == 0 && bytesRead != nullptr) {
            *bytesRead = read;
        }
        return wh::finish(error);
    }
    return wh::start(*object, [object, buffer, bytesToRead] {
        DWORD read = 0;
        auto completion =
            wh::completed(WINHTTP_CALLBACK_STATUS_READ_COMPLETE, API_READ_DATA, wh::performRead(*object, buffer, bytesToRead, read));
        completion.number = read;
        completion.buffer = buffer;
        return completion;
    });
}

BOOL WinHttpCloseHandle(HINTERNET handle)
{
    auto object = wh::forget(handle, "WinHttpCloseHandle");
    if (object == nullptr) {
        return FALSE;
    }
    if (object->kind != wh::Kind::Request) {
        wh::Notifier notifier;
        {
            std::lock_guard lock(object->mutex);
            notifier = object->notifier;
        }
        if (notifier.context != 0) {
            notifier.notify(handle, WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING, &handle, sizeof handle);
        }
        return TRUE;
    }
    auto& request = static_cast<wh::RequestObject&>(*object);
    std::shared_ptr<wh::Exchange> exchange;
    {
        std::lock_guard lock(request.mutex);
        request.closed = true;
        exchange = request.exchange;
        // The request's thread makes the closing notification once nothing is pending.
        request.wake.notify_all();
    }
    // A call waiting on the request now ends, and so does the transfer.
    if (exchange) {
        std::unique_lock lock(exchange->mutex);
        exchange->cancelled = true;
        exchange->abandoned = true;
        exchange->changed.notify_all();
        wh::resumeIfRoom(request.engine, *exchange, lock);
    }
    return TRUE;
}
