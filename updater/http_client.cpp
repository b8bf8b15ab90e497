#include "updater/http_client.h"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "winapi/errors.h"
#include "winapi/format_message.h"
#include "winapi/module.h"
#include "winapi/winhttp.h"
#include "updater/format.h"
#include "updater/text.h"

namespace vx7::updater {

namespace {

struct CloseInternetHandle {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, CloseInternetHandle>;

[[noreturn]] void throwWinHttpError()
{
    throw std::system_error(static_cast<int>(GetLastError()), WinHttpErrorCategory::instance());
}

// The request's handle, which a stop request closes from another thread: that ends a call that
// waits on it (for the server's answer or the next bytes), so that no server holds a stop up.
class RequestHandle {
public:
    explicit RequestHandle(HINTERNET handle) : handle_(handle) {}
    ~RequestHandle() { close(); }
    RequestHandle(const RequestHandle&) = delete;
    RequestHandle& operator=(const RequestHandle&) = delete;

    HINTERNET get() const { return handle_; }
    void close()
    {
        if (handle_ != nullptr && !closed_.exchange(true)) {
            WinHttpCloseHandle(handle_);
        }
    }

private:
    HINTERNET handle_;
    std::atomic<bool> closed_{false};
};

} // namespace

std::string WinHttpErrorCategory::message(int code) const
{
    char* buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  GetModuleHandleW(u"winhttp.dll"), static_cast<DWORD>(code), 0x0400,
                                  reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length == 0) {
        return format("Unknown error: {}", code);
    }
    std::string text(buffer, length);
    LocalFree(buffer);
    // The text ends with "\r\n": neither belongs in a log line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

const WinHttpErrorCategory& WinHttpErrorCategory::instance()
{
    static const WinHttpErrorCategory category;
    return category;
}

HttpClient::HttpClient()
{
    session = WinHttpOpen(u"VX7 Updater/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
    if (session != nullptr) {
        DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_GZIP | WINHTTP_DECOMPRESSION_FLAG_DEFLATE;
        WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
        DWORD protocols = WINHTTP_PROTOCOL_FLAG_HTTP2;
        WinHttpSetOption(session, WINHTTP_OPTION_ENABLE_HTTP_PROTOCOL, &protocols, sizeof protocols);
    }
}

HttpClient::~HttpClient()
{
    if (session != nullptr) {
        WinHttpCloseHandle(session);
    }
}

std::vector<uint8_t> HttpClient::get(std::string_view url, std::stop_token stop, std::size_t maxBytes)
{
    auto wideUrl = utf8ToWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts)) {
        throwWinHttpError();
    }
    std::u16string host(parts.lpszHostName, parts.dwHostNameLength);
    InternetHandle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection) {
        throwWinHttpError();
    }
    std::u16string object = std::u16string(parts.lpszUrlPath, parts.dwUrlPathLength)
                            + std::u16string(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    RequestHandle request(WinHttpOpenRequest(connection.get(), u"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (request.get() == nullptr) {
        throwWinHttpError();
    }
    std::stop_callback cancel(stop, [&request] { request.close(); });
    try {
        return receive(request.get(), stop, maxBytes);
    } catch (const std::exception&) {
        // Whatever a closed request made the call fail with, a stop is what happened.
        if (stop.stop_requested()) {
            throw std::runtime_error("Operation cancelled by user");
        }
        throw;
    }
}

std::vector<uint8_t> HttpClient::receive(HINTERNET request, std::stop_token stop, std::size_t maxBytes)
{
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
        || !WinHttpReceiveResponse(request, nullptr)) {
        throwWinHttpError();
    }
    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
        throw std::system_error(static_cast<int>(GetLastError()), winapi::win32_category());
    }
    if (status < 200 || status > 299) {
        throw std::runtime_error(format("Server returned status code {}", status));
    }
    std::vector<uint8_t> body;
    while (!stop.stop_requested() && body.size() <= maxBytes) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) {
            throwWinHttpError();
        }
        if (available == 0) {
            break;
        }
        // Never more than one byte past the limit.
        auto room = maxBytes - body.size();
        std::size_t wanted = room < available ? room + 1 : available;
        auto start = body.size();
        body.resize(start + wanted);
        DWORD read = 0;
        if (!WinHttpReadData(request, body.data() + start, static_cast<DWORD>(wanted), &read)) {
            throwWinHttpError();
        }
        body.resize(start + read);
    }
    if (stop.stop_requested()) {
        throw std::runtime_error("Operation cancelled by user");
    }
    return body;
}

} // namespace vx7::updater
