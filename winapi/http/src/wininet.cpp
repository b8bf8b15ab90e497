/*
 * Implements the WinINet calls for one HTTP request on top of the process's http::Session.
 * InternetOpenW, InternetConnectW and HttpOpenRequestW build a session, a connection and a request
 * in turn, each copying what it needs from its parent. Each handle is its object's own address,
 * kept in a set so that other values are rejected. A request is sent in order: HttpSendRequestExW
 * records headers and the declared length, InternetWriteFile gathers the body, and HttpEndRequestW
 * performs it. HttpQueryInfoW then reads the status, and InternetErrorDlg can add basic
 * credentials for a 401 or 407.
 */
#include "winapi/wininet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "winapi/src/credentials_prompt.h"
#include "winapi/http_core.h"
#include "winapi/src/utf.h"

namespace winapi::detail {

namespace {

enum class InternetKind { Session, Connection, Request };

// kind lets find check that a handle is of the type a call expects before it casts down.
struct InternetObject {
    virtual ~InternetObject() = default;
    explicit InternetObject(InternetKind kind) : kind(kind) {}
    InternetKind kind;
};

struct InternetSession : InternetObject {
    InternetSession() : InternetObject(InternetKind::Session) {}
    std::string agent;
};

struct InternetConnection : InternetObject {
    InternetConnection() : InternetObject(InternetKind::Connection) {}
    std::string agent;
    std::string host;
    INTERNET_PORT port = 0;
};

struct InternetRequest : InternetObject {
    InternetRequest() : InternetObject(InternetKind::Request) {}
    std::string agent;
    std::string url;
    std::string verb;
    std::vector<http::Header> headers;
    // Given through the credentials dialog, sent with every later request.
    std::optional<http::Header> authorization;
    bool sending = false;
    uint64_t declaredLength = 0;
    std::vector<uint8_t> body;
    std::optional<http::Response> response;
};

// live holds every handle returned by keep and not yet closed; mutex guards both live and prompt.
struct Objects {
    std::mutex mutex;
    std::set<InternetObject*> live;
    CredentialsPrompt prompt;
};

Objects& objects()
{
    static Objects instance;
    return instance;
}

// Ownership moves from the unique_ptr into the live set; InternetCloseHandle takes it back and
// deletes the object.
HINTERNET keep(std::unique_ptr<InternetObject> object)
{
    std::lock_guard lock(objects().mutex);
    auto* raw = object.release();
    objects().live.insert(raw);
    return raw;
}

// Membership is checked before kind, so kind is read only for a live object. An unknown handle
// gives ERROR_INVALID_HANDLE, and a live handle of another kind gives
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
template <typename T>
T* find(HINTERNET handle, InternetKind kind)
{
    std::lock_guard lock(objects().mutex);
    auto* object = static_cast<InternetObject*>(handle);
    if (!objects().live.contains(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (object->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return static_cast<T*>(object);
}

// Splits CRLF-separated lines, skips any line without a colon or with an empty name, and drops the
// spaces after the colon: "A: 1\r\nbad\r\nB:2" gives A=1 and B=2.
std::vector<http::Header> parseHeaders(std::u16string_view text)
{
    std::vector<http::Header> headers;
    auto lines = toUtf8(text);
    std::size_t at = 0;
    while (at < lines.size()) {
        auto end = lines.find("\r\n", at);
        auto line = lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? lines.size() : end + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            continue;
        }
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        headers.push_back({line.substr(0, colon), value});
    }
    return headers;
}

// Each three bytes become four characters, and a short last group is padded with '=': "ab" gives n
// = 0x616200 and "YWI=".
std::string base64(const std::string& text)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(text[i]) << 16;
        if (i + 1 < text.size()) {
            n |= static_cast<uint8_t>(text[i + 1]) << 8;
        }
        if (i + 2 < text.size()) {
            n |= static_cast<uint8_t>(text[i + 2]);
        }
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < text.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < text.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// One engine for the process, as the system has one internet stack.
http::Session& engine()
{
    static http::Session session;
    return session;
}

} // namespace

// Replaced under the same mutex that InternetErrorDlg copies it under, so a dialog already running
// keeps the prompt it started with.
void setCredentialsPrompt(CredentialsPrompt prompt)
{
    std::lock_guard lock(objects().mutex);
    objects().prompt = std::move(prompt);
}

} // namespace winapi::detail

using namespace winapi::detail;

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR, LPCWSTR, DWORD)
{
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_unique<InternetSession>();
    session->agent = toUtf8(fromWide(agent));
    return keep(std::move(session));
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT serverPort, LPCWSTR, LPCWSTR,
                           DWORD service, DWORD, DWORD_PTR)
{
    auto* session = find<InternetSession>(internet, InternetKind::Session);
    if (!session) {
        return nullptr;
    }
    // Only the HTTP service with a non-empty server name is accepted.
    if (service != INTERNET_SERVICE_HTTP || !serverName || !*serverName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The connection copies the session's agent, and the request copies the agent and host, so
    // closing a parent leaves its children usable.
    auto connection = std::make_unique<InternetConnection>();
    connection->agent = session->agent;
    connection->host = toUtf8(serverName);
    connection->port = serverPort;
    return keep(std::move(connection));
}

HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR, LPCWSTR, LPCWSTR*,
                           DWORD flags, DWORD_PTR)
{
    auto* connection = find<InternetConnection>(connect, InternetKind::Connection);
    if (!connection) {
        return nullptr;
    }
    bool secure = flags & INTERNET_FLAG_SECURE;
    auto request = std::make_unique<InternetRequest>();
    request->agent = connection->agent;
    request->verb = verb && *verb ? toUtf8(verb) : "GET";
    std::string path = objectName && *objectName ? toUtf8(objectName) : "/";
    // The path must begin with '/' so it joins the host: object "x" becomes "/x".
    if (path.front() != '/') {
        path.insert(path.begin(), '/');
    }
    bool defaultPort = connection->port == 0 || connection->port == (secure ? 443 : 80);
    request->url = (secure ? "https://" : "http://") + connection->host
                   + (defaultPort ? std::string() : ":" + std::to_string(connection->port)) + path;
    return keep(std::move(request));
}

BOOL HttpSendRequestExW(HINTERNET handle, LPINTERNET_BUFFERSW buffersIn, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR)
{
    auto* request = find<InternetRequest>(handle, InternetKind::Request);
    if (!request) {
        return FALSE;
    }
    // Each send starts over: earlier headers, body and response are dropped. An authorization set
    // by InternetErrorDlg is kept and is added again in HttpEndRequestW.
    request->headers.clear();
    request->declaredLength = 0;
    if (buffersIn) {
        if (buffersIn->lpcszHeader) {
            // A header length of (DWORD)-1 means the header text is null-terminated.
            std::u16string_view header(buffersIn->lpcszHeader, buffersIn->dwHeadersLength == static_cast<DWORD>(-1)
                                                                    ? std::char_traits<char16_t>::length(buffersIn->lpcszHeader)
                                                                    : buffersIn->dwHeadersLength);
            request->headers = parseHeaders(header);
        }
        request->declaredLength = buffersIn->dwBufferTotal;
    }
    request->body.clear();
    request->response.reset();
    request->sending = true;
    return TRUE;
}

BOOL InternetWriteFile(HINTERNET handle, LPCVOID buffer, DWORD size, LPDWORD written)
{
    auto* request = find<InternetRequest>(handle, InternetKind::Request);
    if (!request) {
        return FALSE;
    }
    // Writes are allowed only between HttpSendRequestExW and HttpEndRequestW; outside that window
    // the error is an invalid operation. Within it, a missing written pointer, or a null buffer
    // with a nonzero size, is an invalid parameter.
    if (!request->sending || !written || (size && !buffer)) {
        SetLastError(request->sending ? ERROR_INVALID_PARAMETER : ERROR_INTERNET_INVALID_OPERATION);
        return FALSE;
    }
    if (request->body.size() + size > request->declaredLength) {
        // More than the declared length cannot go out.
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return FALSE;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    request->body.insert(request->body.end(), bytes, bytes + size);
    *written = size;
    return TRUE;
}

BOOL HttpEndRequestW(HINTERNET handle, LPINTERNET_BUFFERSW, DWORD, DWORD_PTR)
{
    auto* request = find<InternetRequest>(handle, InternetKind::Request);
    if (!request) {
        return FALSE;
    }
    if (!request->sending) {
        SetLastError(ERROR_INTERNET_INVALID_OPERATION);
        return FALSE;
    }
    // sending is cleared before the length check, so a body of the wrong length still ends the
    // send, and only a new HttpSendRequestExW can start another.
    request->sending = false;
    if (request->body.size() != request->declaredLength) {
        SetLastError(ERROR_INTERNET_CONNECTION_ABORTED);
        return FALSE;
    }
    winapi::http::Request outgoing;
    outgoing.method = request->verb;
    outgoing.url = request->url;
    outgoing.headers = request->headers;
    if (request->authorization) {
        outgoing.headers.push_back(*request->authorization);
    }
    outgoing.body = std::move(request->body);
    outgoing.userAgent = request->agent;
    outgoing.maxRedirects = 0;
    // The call ends once the answer's status and headers are in, as the system's does: its body
    // is never read here, so the transfer stops at the body's first bytes, however long it is.
    std::optional<winapi::http::Response> head;
    outgoing.bodySink = [&head](const winapi::http::Response& answer, std::span<const uint8_t>) {
        head = answer;
        return winapi::http::BodyAnswer::stop;
    };
    auto result = engine().perform(std::move(outgoing));
    request->body.clear();
    // If perform reports an error after the sink already saw the status and headers, those stand
    // as the result and the error is dropped.
    if (!result && head) {
        result = std::move(*head);
    }
    if (!result) {
        SetLastError(result.error().code);
        return FALSE;
    }
    request->response = std::move(*result);
    return TRUE;
}

DWORD InternetErrorDlg(HWND, HINTERNET handle, DWORD, DWORD flags, LPVOID*)
{
    auto* request = find<InternetRequest>(handle, InternetKind::Request);
    if (!request) {
        return ERROR_INVALID_HANDLE;
    }
    int status = request->response ? request->response->statusCode : 0;
    // A prompt is shown only with FLAGS_ERROR_UI_FILTER_FOR_ERRORS and a 401 or 407 status; every
    // other case, including a request with no response yet, returns ERROR_SUCCESS.
    if (!(flags & FLAGS_ERROR_UI_FILTER_FOR_ERRORS) || (status != 401 && status != 407)) {
        return ERROR_SUCCESS;
    }
    // The prompt is copied under the lock and called outside it, so a slow prompt does not hold up
    // other calls that need the mutex.
    CredentialsPrompt prompt;
    {
        std::lock_guard lock(objects().mutex);
        prompt = objects().prompt;
    }
    auto credentials = prompt ? prompt(status) : std::nullopt;
    if (!credentials) {
        return ERROR_CANCELLED;
    }
    // A 407 comes from a proxy, so its credentials go in Proxy-Authorization. User "u" with
    // password "p" gives "Basic dTpw".
    request->authorization = winapi::http::Header{status == 407 ? "Proxy-Authorization" : "Authorization",
                                          "Basic " + base64(credentials->user + ":" + credentials->password)};
    // ERROR_INTERNET_FORCE_RETRY tells the caller to send the request again, and that send now
    // carries the header.
    return ERROR_INTERNET_FORCE_RETRY;
}

BOOL HttpQueryInfoW(HINTERNET handle, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD)
{
    auto* request = find<InternetRequest>(handle, InternetKind::Request);
    if (!request) {
        return FALSE;
    }
    // Only the numeric status code can be queried; any other info level is an invalid parameter.
    if (infoLevel != (HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER) || !buffer || !bufferLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!request->response) {
        SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
        return FALSE;
    }
    // A buffer smaller than a DWORD fails, with the size needed written back.
    if (*bufferLength < sizeof(DWORD)) {
        *bufferLength = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto status = static_cast<DWORD>(request->response->statusCode);
    std::memcpy(buffer, &status, sizeof status);
    *bufferLength = sizeof status;
    return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle)
{
    std::unique_ptr<InternetObject> object;
    {
        std::lock_guard lock(objects().mutex);
        auto* raw = static_cast<InternetObject*>(handle);
        // Erasing from live first means a second close of the same handle fails with
        // ERROR_INVALID_HANDLE; the object is deleted as object leaves scope, after the lock is
        // released.
        if (!objects().live.erase(raw)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        object.reset(raw);
    }
    return TRUE;
}
