/*
 * Turns each asynchronous WinHTTP call on one request into a blocking call that a stop token can
 * end. complete clears done_, makes the call, and waits on changed_ until onStatus records the
 * result and sets done_. onStatus runs on WinHTTP's threads and finds this object through the
 * context value. Calls follow WinHTTP's order: send, then receiveResponse, then queryDataAvailable
 * and read in turn.
 */
#include "updater/winhttp_request.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "winapi/errors.h"
#include "updater/http_client.h"

namespace vx7::updater {

namespace {

// The size of buffer_, and so the most that one read returns.
constexpr std::size_t bufferSize = 65536;

[[noreturn]] void throwWinHttpError(DWORD code)
{
    throw std::system_error(static_cast<int>(code), WinHttpErrorCategory::instance());
}

} // namespace

WinHttpRequest::WinHttpRequest(HINTERNET request) : handle_(request), buffer_(bufferSize)
{
    // The object's own address is the context that onStatus casts back, so the object must stay at
    // this address until the closing notification.
    auto context = reinterpret_cast<DWORD_PTR>(this);
    if (WinHttpSetStatusCallback(handle_, &WinHttpRequest::onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0)
            == WINHTTP_INVALID_STATUS_CALLBACK
        || !WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
        auto code = GetLastError();
        // No context yet: the close makes no notification to wait for.
        WinHttpCloseHandle(handle_);
        throwWinHttpError(code);
    }
}

WinHttpRequest::~WinHttpRequest()
{
    if (!WinHttpCloseHandle(handle_)) {
        return;
    }
    // Until then WinHTTP may still tell this object about a call that the close cancelled.
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closing_; });
}

void WinHttpRequest::onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length)
{
    auto* self = reinterpret_cast<WinHttpRequest*>(context);
    std::lock_guard lock(self->mutex_);
    // Only statuses that end a pending call fall through to set done_; any other status returns
    // without waking the waiter.
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        self->closing_ = true;
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self->error_ = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        // A query's byte count comes in the information buffer, a read's comes as length.
        self->number_ = *static_cast<const DWORD*>(information);
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self->number_ = length;
        break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
    default:
        return;
    }
    // The closing notification leaves done_ and status_ alone, so it never passes for the result
    // of a call.
    if (status != WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        self->status_ = status;
        self->done_ = true;
    }
    // Under the lock: once it is released, the destructor may end the object.
    self->changed_.notify_all();
}

template <typename Call>
void WinHttpRequest::complete(Call call, std::stop_token stop)
{
    {
        std::lock_guard lock(mutex_);
        // Cleared before the call rather than after it; otherwise a notification that arrived
        // first would be wiped out and the wait would never end.
        done_ = false;
    }
    // Its notification may come before it returns.
    if (!call()) {
        throwWinHttpError(GetLastError());
    }
    std::unique_lock lock(mutex_);
    // The wait returns false when a stop ends it; the second check also throws when the result and
    // a stop come together. The pending call is left to the destructor's close.
    if (!changed_.wait(lock, stop, [this] { return done_; }) || stop.stop_requested()) {
        throw std::runtime_error("Operation cancelled by user");
    }
    if (status_ == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
        throwWinHttpError(error_);
    }
}

void WinHttpRequest::send(std::stop_token stop)
{
    auto context = reinterpret_cast<DWORD_PTR>(this);
    // The context is given again with the send so that notifications keep reaching this object.
    complete([&] { return WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, context); },
             stop);
}

void WinHttpRequest::receiveResponse(std::stop_token stop)
{
    complete([&] { return WinHttpReceiveResponse(handle_, nullptr); }, stop);
}

DWORD WinHttpRequest::queryDataAvailable(std::stop_token stop)
{
    complete([&] { return WinHttpQueryDataAvailable(handle_, nullptr); }, stop);
    std::lock_guard lock(mutex_);
    return number_;
}

std::span<const uint8_t> WinHttpRequest::read(std::size_t wanted, std::stop_token stop)
{
    // Capped at the buffer: asking for 100000 bytes requests 65536.
    auto size = static_cast<DWORD>(std::min(wanted, buffer_.size()));
    complete([&] { return WinHttpReadData(handle_, buffer_.data(), size, nullptr); }, stop);
    std::lock_guard lock(mutex_);
    // The reported count is capped at size too, so the span never reaches past what was asked for.
    return std::span<const uint8_t>(buffer_.data(), std::min<std::size_t>(number_, size));
}

DWORD WinHttpRequest::statusCode()
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                             &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        throw std::system_error(static_cast<int>(GetLastError()), winapi::win32_category());
    }
    return status;
}

} // namespace vx7::updater
