#include "winapi/winhttp.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "winapi/http_core.h"
#include "winapi/internet_errors.h"
#include "winapi/src/utf.h"

namespace {

using winapi::detail::toUtf16;
using winapi::detail::toUtf8;

enum class Kind { Session, Connect, Request };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
};

struct SessionObject : Object {
    SessionObject() : Object(Kind::Session) {}
    std::string userAgent;
    // Shared with the connections and requests made from it, which may outlive its handle.
    std::shared_ptr<winapi::http::Session> engine = std::make_shared<winapi::http::Session>();
};

struct ConnectObject : Object {
    ConnectObject() : Object(Kind::Connect) {}
    std::string userAgent;
    std::shared_ptr<winapi::http::Session> engine;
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
    winapi::http::TransferId transfer = 0;
    // The request's handle was closed: a call that waits on the exchange fails at once.
    bool cancelled = false;
};

// Lets the engine go on with a transfer held back for the reader; `lock` holds the exchange.
void resumeIfRoom(const std::shared_ptr<winapi::http::Session>& engine, Exchange& exchange,
                  std::unique_lock<std::mutex>& lock)
{
    if (exchange.paused && (exchange.abandoned || exchange.buffered.size() < Exchange::window)) {
        exchange.paused = false;
        auto transfer = exchange.transfer;
        lock.unlock();
        engine->resume(transfer);
    }
}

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
    std::shared_ptr<winapi::http::Session> engine;
    std::string method;
    std::string url;
    std::shared_ptr<Exchange> exchange;
};

// A call in progress keeps its object alive while another thread closes the handle.
std::mutex handlesMutex;
std::unordered_map<Object*, std::shared_ptr<Object>> handles;

HINTERNET remember(std::shared_ptr<Object> object)
{
    std::lock_guard lock(handlesMutex);
    auto* handle = object.get();
    handles.emplace(handle, std::move(object));
    return handle;
}

template <typename T>
std::shared_ptr<T> lookUp(HINTERNET handle, Kind kind)
{
    std::lock_guard lock(handlesMutex);
    auto it = handles.find(static_cast<Object*>(handle));
    if (handle == nullptr || it == handles.end() || it->second->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(it->second);
}

// The core's codes are the same numbers, except that WinHTTP has one code for a broken connection
// and reports a failed TLS exchange as a secure failure.
DWORD winHttpError(DWORD code)
{
    switch (code) {
    case ERROR_INTERNET_CONNECTION_RESET: return ERROR_WINHTTP_CONNECTION_ERROR;
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: return ERROR_WINHTTP_SECURE_FAILURE;
    default: return code;
    }
}

bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

// Gives a component of the URL to the caller: pointed into the URL or copied to its buffer.
bool setComponent(LPCWSTR url, std::size_t start, std::size_t length, LPWSTR& pointer, DWORD& size)
{
    if (pointer == nullptr) {
        if (size != 0) {
            pointer = const_cast<LPWSTR>(url + start);
            size = static_cast<DWORD>(length);
        }
        return true;
    }
    if (size <= length) {
        size = static_cast<DWORD>(length + 1);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(url + start, url + start + length, pointer);
    pointer[length] = u'\0';
    size = static_cast<DWORD>(length);
    return true;
}

bool isDigits(std::u16string_view text)
{
    return !text.empty() && text.find_first_not_of(u"0123456789") == std::u16string_view::npos;
}

} // namespace

HINTERNET WinHttpOpen(LPCWSTR userAgent, DWORD, LPCWSTR, LPCWSTR, DWORD flags)
{
    if (flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<SessionObject>();
    session->userAgent = toUtf8(winapi::detail::fromWide(userAgent));
    return remember(std::move(session));
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength)
{
    {
        std::lock_guard lock(handlesMutex);
        if (handle == nullptr || !handles.contains(static_cast<Object*>(handle))) {
            return fail(ERROR_INVALID_HANDLE);
        }
    }
    if (option != WINHTTP_OPTION_DECOMPRESSION && option != WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL) {
        return fail(ERROR_WINHTTP_INVALID_OPTION);
    }
    if (buffer == nullptr || bufferLength != sizeof(DWORD)) {
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    return TRUE;
}

BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD, URL_COMPONENTS* components)
{
    if (url == nullptr || components == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    std::u16string_view text = urlLength == 0 ? std::u16string_view(url) : std::u16string_view(url, urlLength);
    auto schemeEnd = text.find(u"://");
    if (schemeEnd == std::u16string_view::npos) {
        return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    std::string scheme = toUtf8(text.substr(0, schemeEnd));
    for (auto& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    INTERNET_SCHEME kind{};
    INTERNET_PORT port = 0;
    if (scheme == "http") {
        kind = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (scheme == "https") {
        kind = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    auto authorityStart = schemeEnd + 3;
    auto pathStart = text.find_first_of(u"/?#", authorityStart);
    if (pathStart == std::u16string_view::npos) {
        pathStart = text.size();
    }
    auto authority = text.substr(authorityStart, pathStart - authorityStart);
    auto hostStart = authorityStart;
    if (auto at = authority.rfind(u'@'); at != std::u16string_view::npos) {
        hostStart += at + 1;
        authority.remove_prefix(at + 1);
    }
    auto hostLength = authority.size();
    auto bracket = authority.rfind(u']');
    auto colon = authority.rfind(u':');
    if (colon != std::u16string_view::npos && (bracket == std::u16string_view::npos || colon > bracket)) {
        auto digits = authority.substr(colon + 1);
        if (!isDigits(digits) || digits.size() > 5 || std::stoul(toUtf8(digits)) > 65535) {
            return fail(ERROR_WINHTTP_INVALID_URL);
        }
        port = static_cast<INTERNET_PORT>(std::stoul(toUtf8(digits)));
        hostLength = colon;
    }
    if (hostLength == 0) {
        return fail(ERROR_WINHTTP_INVALID_URL);
    }
    auto extraStart = text.find_first_of(u"?#", pathStart);
    if (extraStart == std::u16string_view::npos) {
        extraStart = text.size();
    }
    auto& c = *components;
    bool ok = setComponent(url, 0, schemeEnd, c.lpszScheme, c.dwSchemeLength)
              && setComponent(url, hostStart, hostLength, c.lpszHostName, c.dwHostNameLength)
              && setComponent(url, pathStart, extraStart - pathStart, c.lpszUrlPath, c.dwUrlPathLength)
              && setComponent(url, extraStart, text.size() - extraStart, c.lpszExtraInfo, c.dwExtraInfoLength);
    if (!ok) {
        return FALSE;
    }
    c.nScheme = kind;
    c.nPort = port;
    return TRUE;
}

HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, DWORD)
{
    auto owner = lookUp<SessionObject>(session, Kind::Session);
    if (owner == nullptr) {
        return nullptr;
    }
    if (serverName == nullptr || *serverName == u'\0') {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return nullptr;
    }
    auto connect = std::make_shared<ConnectObject>();
    connect->userAgent = owner->userAgent;
    connect->engine = owner->engine;
    connect->host = toUtf8(winapi::detail::fromWide(serverName));
    connect->port = port;
    return remember(std::move(connect));
}

HINTERNET WinHttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*,
                             DWORD flags)
{
    auto owner = lookUp<ConnectObject>(connect, Kind::Connect);
    if (owner == nullptr) {
        return nullptr;
    }
    auto request = std::make_shared<RequestObject>();
    request->userAgent = owner->userAgent;
    request->engine = owner->engine;
    request->method = verb != nullptr ? toUtf8(winapi::detail::fromWide(verb)) : "GET";
    std::string object = objectName != nullptr ? toUtf8(winapi::detail::fromWide(objectName)) : "";
    if (object.empty() || object.front() != '/') {
        object.insert(object.begin(), '/');
    }
    bool secure = (flags & WINHTTP_FLAG_SECURE) != 0;
    bool ipv6 = owner->host.find(':') != std::string::npos;
    request->url = (secure ? "https://" : "http://") + (ipv6 ? "[" + owner->host + "]" : owner->host) + ":"
                   + std::to_string(owner->port) + object;
    return remember(std::move(request));
}

BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR, DWORD, LPVOID optional, DWORD optionalLength, DWORD, DWORD_PTR)
{
    auto object = lookUp<RequestObject>(request, Kind::Request);
    if (object == nullptr) {
        return FALSE;
    }
    auto exchange = std::make_shared<Exchange>();
    {
        // Under the table's lock: a close from another thread either finds the exchange to
        // cancel, or has already taken the handle away.
        std::lock_guard lock(handlesMutex);
        if (!handles.contains(object.get())) {
            return fail(ERROR_WINHTTP_OPERATION_CANCELLED);
        }
        if (object->exchange) {
            return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
        }
        object->exchange = exchange;
    }
    winapi::http::Request transfer;
    transfer.method = object->method;
    transfer.url = object->url;
    transfer.userAgent = object->userAgent;
    if (optional != nullptr && optionalLength > 0) {
        auto* bytes = static_cast<const uint8_t*>(optional);
        transfer.body.assign(bytes, bytes + optionalLength);
    }
    transfer.bodySink = [exchange](const winapi::http::Response& head, std::span<const uint8_t> data) {
        std::lock_guard lock(exchange->mutex);
        if (exchange->abandoned) {
            return winapi::http::BodyAnswer::stop;
        }
        exchange->headKnown = true;
        exchange->status = head.statusCode;
        exchange->changed.notify_all();
        if (exchange->buffered.size() >= Exchange::window) {
            exchange->paused = true;
            return winapi::http::BodyAnswer::later;
        }
        exchange->buffered.insert(exchange->buffered.end(), data.begin(), data.end());
        return winapi::http::BodyAnswer::taken;
    };
    auto id = object->engine->start(std::move(transfer), [exchange](winapi::http::Result result) {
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
    {
        std::lock_guard lock(exchange->mutex);
        exchange->transfer = id;
    }
    std::unique_lock lock(exchange->mutex);
    exchange->changed.wait(lock, [&] { return exchange->headKnown || exchange->complete || exchange->cancelled; });
    if (exchange->cancelled) {
        return fail(ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    if (!exchange->headKnown && exchange->failure) {
        return fail(*exchange->failure);
    }
    return TRUE;
}

BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID)
{
    auto object = lookUp<RequestObject>(request, Kind::Request);
    if (object == nullptr) {
        return FALSE;
    }
    if (!object->exchange) {
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    std::lock_guard lock(object->exchange->mutex);
    if (!object->exchange->headKnown) {
        return fail(object->exchange->failure.value_or(ERROR_WINHTTP_INCORRECT_HANDLE_STATE));
    }
    return TRUE;
}

BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, LPCWSTR, LPVOID buffer, LPDWORD bufferLength, LPDWORD)
{
    auto object = lookUp<RequestObject>(request, Kind::Request);
    if (object == nullptr) {
        return FALSE;
    }
    if (!object->exchange) {
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    if (infoLevel != (WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER)) {
        return fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    }
    if (bufferLength == nullptr) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (buffer == nullptr || *bufferLength < sizeof(DWORD)) {
        *bufferLength = sizeof(DWORD);
        return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::lock_guard lock(object->exchange->mutex);
    auto status = static_cast<DWORD>(object->exchange->status);
    std::memcpy(buffer, &status, sizeof status);
    *bufferLength = sizeof(DWORD);
    return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET request, LPDWORD bytesAvailable)
{
    auto object = lookUp<RequestObject>(request, Kind::Request);
    if (object == nullptr) {
        return FALSE;
    }
    if (!object->exchange) {
        return fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    auto& exchange = *object->exchange;
    std::unique_lock lock(exchange.mutex);
    exchange.changed.wait(lock, [&] { return !exchange.buffered.empty() || exchange.complete || exchange.cancelled; });
    if (exchange.cancelled) {
        return fail(ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    if (exchange.buffered.empty() && exchange.failure) {
        return fail(*exchange.failure);
    }
    if (bytesAvailable != nullptr) {
        *bytesAvailable = static_cast<DWORD>(std::min<std::size_t>(exchange.buffered.size(), 0x7FFFFFFF));
    }
    return TRUE;
}

BOOL WinHttpReadData(HINTERNET request, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead)
{
    auto object = lookUp<RequestObject>(request, Kind::Request);
    if (object == nullptr) {
        return FALSE;
    }
    if (!object->exchange || (bytesToRead > 0 && buffer == nullptr)) {
        return fail(object->exchange ? ERROR_INVALID_PARAMETER : ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    auto& exchange = *object->exchange;
    std::unique_lock lock(exchange.mutex);
    exchange.changed.wait(
        lock, [&] { return !exchange.buffered.empty() || exchange.complete || exchange.cancelled || bytesToRead == 0; });
    if (exchange.cancelled) {
        return fail(ERROR_WINHTTP_OPERATION_CANCELLED);
    }
    if (exchange.buffered.empty() && exchange.failure) {
        return fail(*exchange.failure);
    }
    auto count = std::min<std::size_t>(bytesToRead, exchange.buffered.size());
    std::memcpy(buffer, exchange.buffered.data(), count);
    exchange.buffered.erase(exchange.buffered.begin(), exchange.buffered.begin() + static_cast<std::ptrdiff_t>(count));
    resumeIfRoom(object->engine, exchange, lock);
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<DWORD>(count);
    }
    return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET handle)
{
    std::shared_ptr<Object> object;
    std::shared_ptr<Exchange> exchange;
    {
        std::lock_guard lock(handlesMutex);
        auto it = handles.find(static_cast<Object*>(handle));
        if (handle == nullptr || it == handles.end()) {
            return fail(ERROR_INVALID_HANDLE);
        }
        object = std::move(it->second);
        handles.erase(it);
        if (object->kind == Kind::Request) {
            exchange = static_cast<RequestObject&>(*object).exchange;
        }
    }
    // A call that another thread makes on the request now ends, and so does the transfer.
    if (exchange) {
        std::unique_lock lock(exchange->mutex);
        exchange->cancelled = true;
        exchange->abandoned = true;
        exchange->changed.notify_all();
        resumeIfRoom(static_cast<RequestObject&>(*object).engine, *exchange, lock);
    }
    return TRUE;
}
