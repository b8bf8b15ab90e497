/*
 * Sends a dump file as an HTTPS POST of multipart form data through WinINet and deletes it once
 * the server accepts it. The file's size is checked first, then a session, connection and request
 * are opened and the body is built as prefix, the file in pieces and suffix, with its total length
 * declared in advance. If WinINet's error dialog asks for a retry, the whole body is sent again
 * from the start. Only a status in 200–299 counts as success; every other failure throws and
 * leaves the file in place.
 */
#include "tumbleguard/upload.h"

#include <fmt/format.h>

#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "src/util/unicode.h"
#include "tumbleguard/last_error.h"
#include "winapi/files.h"
#include "winapi/format_message.h"
#include "winapi/wininet.h"

namespace vx7::tumbleguard {

namespace {

// 16384 bytes per read; progress is reported after each piece.
constexpr DWORD pieceSize = 0x4000;

// Closes the handle on every way out, throws included; handles declared later close first, so the
// request goes before the connection and the session.
struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle()
    {
        if (handle) {
            InternetCloseHandle(handle);
        }
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
};

HINTERNET checked(HINTERNET handle)
{
    if (!handle) {
        throwWinInetError();
    }
    return handle;
}

// InternetWriteFile may take fewer bytes than offered, so the rest is offered again until all are
// written.
void writeAll(HINTERNET request, const char* data, DWORD size)
{
    DWORD done = 0;
    while (done < size) {
        DWORD written = 0;
        if (!InternetWriteFile(request, data + done, size - done, &written)) {
            throwWinInetError();
        }
        done += written;
    }
}

void sendDump(HINTERNET request, HANDLE file, const ProgressCallback& progress)
{
    // Rewinds because a retry sends the file again from its first byte.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        throwLastError();
    }
    DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE) {
        throwLastError();
    }
    std::vector<char> buffer(pieceSize);
    DWORD sent = 0;
    while (sent < size) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), pieceSize, &read, nullptr)) {
            throwLastError();
        }
        if (read == 0) {
            // Shorter than it was: the declared length can no longer be met.
            throw std::runtime_error("Dump file changed while it was sent");
        }
        writeAll(request, buffer.data(), read);
        sent += read;
        // Feeds the dialog's progress bar: range total, position sent.
        progress(sent, size);
    }
}

} // namespace

std::string makeBoundary()
{
    // The C runtime's generator of the original platform, never seeded.
    uint32_t state = 1;
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7FFF;
    };
    // The state starts at 1, so the boundary is the same on every run: the first step gives 1 *
    // 214013 + 2531011 = 2745024, and 2745024 >> 16 = 41, written as "0029".
    unsigned a = next(), b = next(), c = next(), d = next();
    return fmt::format("----boundary_{:04x}{:04x}{:04x}{:04x}", a, b, c, d);
}

void throwWinInetError()
{
    DWORD code = GetLastError();
    LPWSTR text = nullptr;
    // WinINet's error texts live in the message table of wininet.dll, not in the system's.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                  GetModuleHandleW(u"wininet.dll"), code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // No text when FormatMessageW fails, and then only the code is thrown.
    std::u16string message = length && text ? std::u16string(text, length) : std::u16string();
    LocalFree(text);
    // Without the line end that the message table's texts carry.
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) {
        message.pop_back();
    }
    // The system's own text for the code follows the module's: said once where they agree.
    std::error_code error(static_cast<int>(code), winapi::win32_category());
    auto said = vx7::util::toUtf8(message);
    // The code alone when the texts agree; otherwise what() holds both the module's text and the
    // system's.
    if (said.empty() || said == error.message()) {
        throw std::system_error(error);
    }
    throw std::system_error(error, said);
}

void upload(HWND owner, const std::u16string& dumpPath, const std::u16string& host, const std::u16string& path,
            const nlohmann::json& metadata, const ProgressCallback& progress)
{
    FileHandle file(CreateFileW(dumpPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) {
        throwLastError();
    }
    DWORD high = 0;
    DWORD low = GetFileSize(file.handle, &high);
    // INVALID_FILE_SIZE is also a valid low word of a large file, so only a set error counts as
    // failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        throwLastError();
    }
    uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (size > maximumDumpSize) {
        throw std::runtime_error("Dump file too large");
    }

    InternetHandle session(checked(InternetOpenW(u"ValmerikTumbleguard/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr,
                                                 nullptr, 0)));
    InternetHandle connection(checked(InternetConnectW(session.handle, host.c_str(), INTERNET_DEFAULT_HTTPS_PORT,
                                                       nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0)));
    // INTERNET_FLAG_SECURE sends the request over TLS; nothing is written to the cache.
    InternetHandle request(checked(HttpOpenRequestW(connection.handle, u"POST", path.c_str(), nullptr, nullptr,
                                                    nullptr, INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE, 0)));

    std::string boundary = makeBoundary();
    std::u16string header = u"Content-Type: multipart/form-data; boundary=\"" + vx7::util::toUtf16(boundary) + u"\"";
    // The metadata goes as a JSON form field named "sentry", followed by the headers of the file
    // part; the file's bytes come right after the prefix.
    std::string prefix = fmt::format("--{0}\r\nContent-Disposition: form-data; name=\"sentry\"\r\n\r\n{1}\r\n--{0}\r\n"
                                     "Content-Disposition: form-data; name=\"upload_file_minidump\"; "
                                     "filename=\"minidump.dmp\"\r\n\r\n",
                                     boundary, metadata.dump());
    std::string suffix = fmt::format("\r\n--{}--\r\n", boundary);

    for (;;) {
        INTERNET_BUFFERSW buffers{};
        buffers.dwStructSize = sizeof buffers;
        buffers.lpcszHeader = header.c_str();
        buffers.dwHeadersLength = static_cast<DWORD>(header.size());
        // The declared length must match the bytes written exactly: a prefix of 300, a dump of
        // 1000 and a suffix of 37 (a 29-character boundary) make 1337.
        buffers.dwBufferTotal = static_cast<DWORD>(prefix.size() + size + suffix.size());
        if (!HttpSendRequestExW(request.handle, &buffers, nullptr, 0, 0)) {
            throwWinInetError();
        }
        writeAll(request.handle, prefix.data(), static_cast<DWORD>(prefix.size()));
        sendDump(request.handle, file.handle, progress);
        writeAll(request.handle, suffix.data(), static_cast<DWORD>(suffix.size()));
        if (!HttpEndRequestW(request.handle, nullptr, 0, 0)) {
            throwWinInetError();
        }
        // With the filter flag, the dialog acts only on errors it can handle;
        // ERROR_INTERNET_FORCE_RETRY means the request must be sent again in full.
        DWORD answer = InternetErrorDlg(owner, request.handle, GetLastError(),
                                        FLAGS_ERROR_UI_FILTER_FOR_ERRORS | FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS
                                            | FLAGS_ERROR_UI_FLAGS_GENERATE_DATA,
                                        nullptr);
        if (answer != ERROR_INTERNET_FORCE_RETRY) {
            break;
        }
    }

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!HttpQueryInfoW(request.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                        nullptr)) {
        throwWinInetError();
    }
    // A reply that is not 2xx is a failure, even if it arrived.
    if (status < 200 || status > 299) {
        throw std::runtime_error(fmt::format("Server returned status code {}", status));
    }
    // The file was opened without FILE_SHARE_DELETE, so it is closed before deleting; the invalid
    // handle keeps the destructor from closing it a second time.
    CloseHandle(file.handle);
    file.handle = INVALID_HANDLE_VALUE;
    DeleteFileW(dumpPath.c_str());
}

} // namespace vx7::tumbleguard
