/*
 * Produces the message text for an error code, from the system table or, for the two internet
 * modules, from the internet range. FormatMessageA does the lookup and the buffer handling.
 * FormatMessageW reuses it for the narrow text and converts the result to UTF-16.
 */
#include "winapi/format_message.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "winapi/errors.h"
#include "winapi/library.h"
#include "winapi/src/utf.h"

namespace {

// The WinHTTP and WinINet codes lie in 12000 to 12999; their texts are the system's internet texts.
bool inInternetTable(DWORD code)
{
    return code >= 12000 && code < 13000;
}

} // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    std::string_view text;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        // A module counts as internet only when it is the very handle LoadLibraryA returns for
        // either name. Other modules, and codes outside the range, fall through to the system
        // table when FORMAT_MESSAGE_FROM_SYSTEM is set.
        bool internet = source != nullptr && (source == LoadLibraryA("winhttp.dll") || source == LoadLibraryA("wininet.dll"));
        if (internet && inInternetTable(messageId)) {
            text = winapi::systemMessage(static_cast<int32_t>(messageId));
        }
    }
    if (text.empty() && (flags & FORMAT_MESSAGE_FROM_SYSTEM)) {
        text = winapi::systemMessage(static_cast<int32_t>(messageId));
    }
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // Every message ends in CRLF, and the result counts characters without the terminator. A
    // 10-character text therefore returns 12 and needs a size of at least 13.
    std::string message = std::string(text) + "\r\n";
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a char** that receives this
        // malloc'd copy, which is released with free.
        auto* copy = static_cast<char*>(std::malloc(message.size() + 1));
        if (copy == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(copy, message.c_str(), message.size() + 1);
        *reinterpret_cast<char**>(buffer) = copy;
    } else {
        if (buffer == nullptr || size <= message.size()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, message.c_str(), message.size() + 1);
    }
    return static_cast<DWORD>(message.size());
}

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments)
{
    char* narrow = nullptr;
    // Always asks for the narrow text in an allocated buffer, converts it, and then applies the
    // caller's own buffer rule in WCHARs; the result counts UTF-16 units.
    DWORD length = FormatMessageA((flags & ~FORMAT_MESSAGE_ALLOCATE_BUFFER) | FORMAT_MESSAGE_ALLOCATE_BUFFER, source,
                                  messageId, languageId, reinterpret_cast<LPSTR>(&narrow), 0, arguments);
    if (length == 0) {
        return 0;
    }
    auto wide = winapi::detail::toUtf16(std::string_view(narrow, length));
    std::free(narrow);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        auto* copy = static_cast<WCHAR*>(std::malloc((wide.size() + 1) * sizeof(WCHAR)));
        if (copy == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(buffer) = copy;
    } else {
        if (buffer == nullptr || size <= wide.size()) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    }
    return static_cast<DWORD>(wide.size());
}
