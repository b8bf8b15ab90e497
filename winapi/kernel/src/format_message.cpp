#include "winapi/format_message.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "winapi/errors.h"
#include "winapi/library.h"

namespace {

// The WinHTTP codes lie in 12000 to 12999; their texts are the system's internet texts.
bool inWinHttpTable(DWORD code)
{
    return code >= 12000 && code < 13000;
}

} // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*)
{
    std::string_view text;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        bool winHttp = source != nullptr && source == LoadLibraryA("winhttp.dll");
        if (winHttp && inWinHttpTable(messageId)) {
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
    std::string message = std::string(text) + "\r\n";
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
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
