/*
 * Downloads a URL over WinHTTP. The client owns one asynchronous session; each get cracks the URL,
 * opens a connection and a request, and hands the request to WinHttpRequest for sending, receiving
 * and reading. The body goes to a sink piece by piece, the status must be 2xx, and reading stops
 * once more than the byte limit has arrived, so a total above the limit tells the caller it was
 * passed. WinHTTP failures become system_error values whose category looks up the text in
 * winhttp.dll.
 */
#include "updater/http_client.h"

#include <memory>
#include <stdexcept>

#include "winapi/errors.h"
#include "winapi/format_message.h"
#include "winapi/module.h"
#include "winapi/winhttp.h"
#include "updater/format.h"
#include "updater/text.h"
#include "updater/winhttp_request.h"

namespace vx7::updater {

namespace {

struct CloseInternetHandle {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, CloseInternetHandle>;

// Carries the last error of the failed WinHTTP call, so it is thrown right after that call, before
// another one can replace the code.
[[noreturn]] void throwWinHttpError()
{
    throw std::system_error(static_cast<int>(GetLastError()), WinHttpErrorCategory::instance());
}

} // namespace

std::string WinHttpErrorCategory::message(int code) const
{
    char* buffer = nullptr;
    // WinHTTP codes have their texts in winhttp.dll, hence FORMAT_MESSAGE_FROM_HMODULE with that
    // module's handle. The call allocates the buffer, which is freed with LocalFree.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  GetModuleHandleW(u"winhttp.dll"), static_cast<DWORD>(code), 0x0400,
                                  reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length == 0) {
        // A code with no text found gives its number instead.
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
    // There is one instance, because error categories compare by address.
    static const WinHttpErrorCategory category;
    return category;
}

HttpClient::HttpClient()
{
    session = WinHttpOpen(u"VX7 Updater/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    // If opening fails, session stays null and the options are skipped.
    if (session != nullptr) {
        // WinHTTP inflates compressed responses itself, so the sink sees decoded bytes and
        // maxBytes counts those.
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

uint64_t HttpClient::get(std::string_view url, std::stop_token stop, uint64_t maxBytes, const BodySink& sink)
{
    auto wideUrl = utf8ToWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 makes WinHttpCrackUrl point into the URL for these parts. They are not
    // terminated, so each is copied by its length.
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
    // The request target is the path plus the query, for example /files/p.tar.gz?v=2.
    std::u16string object = std::u16string(parts.lpszUrlPath, parts.dwUrlPathLength)
                            + std::u16string(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    // Only an https URL uses TLS; any other scheme goes out plain on the cracked port.
    DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    HINTERNET opened = WinHttpOpenRequest(connection.get(), u"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
    if (opened == nullptr) {
        throwWinHttpError();
    }
    WinHttpRequest request(opened);
    request.send(stop);
    request.receiveResponse(stop);
    auto status = request.statusCode();
    if (status < 200 || status > 299) {
        throw std::runtime_error(format("Server returned status code {}", status));
    }
    uint64_t received = 0;
    // The loop ends with the body or once received exceeds maxBytes, so a return value above
    // maxBytes tells the caller the body was too large.
    while (!stop.stop_requested() && received <= maxBytes) {
        auto available = request.queryDataAvailable(stop);
        if (available == 0) {
            break;
        }
        // Never more than one byte past the limit.
        auto room = maxBytes - received;
        // Example: with maxBytes 100, received 95 and 40 bytes available, 6 are asked for, so
        // received ends at 101.
        auto wanted = room < available ? static_cast<std::size_t>(room) + 1 : static_cast<std::size_t>(available);
        auto piece = request.read(wanted, stop);
        if (piece.empty()) {
            break;
        }
        sink(piece);
        received += piece.size();
    }
    // A stop is reported even after some data arrived; the sink may already have seen part of the
    // body.
    if (stop.stop_requested()) {
        throw std::runtime_error("Operation cancelled by user");
    }
    return received;
}

std::vector<uint8_t> HttpClient::get(std::string_view url, std::stop_token stop, uint64_t maxBytes)
{
    // Pieces are appended in order, so the vector can end one byte beyond maxBytes when the body
    // was larger.
    std::vector<uint8_t> body;
    get(url, stop, maxBytes, [&body](std::span<const uint8_t> piece) { body.insert(body.end(), piece.begin(), piece.end()); });
    return body;
}

} // namespace vx7::updater
