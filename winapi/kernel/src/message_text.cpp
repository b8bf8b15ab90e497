/*
 * Supplies message text for error codes. The text comes from the system message table, or, for the
 * internet module's handle, only for codes 12000 to 12999. It is converted to UTF-16 and ended
 * with CR LF. It is then either copied into the caller's buffer or into newly allocated memory
 * whose address is stored through buffer.
 */
#include "winapi/message_text.h"

#include <cstdlib>
#include <cstring>

#include "winapi/data_protection.h"
#include "winapi/errors.h"
#include "winapi/src/internet_module.h"
#include "winapi/src/utf.h"

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, void*)
{
    std::string_view text;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        // Only the internet module carries a message table, with the codes of its range.
        if (source == winapi::detail::internetModule() && messageId >= 12000 && messageId < 13000) {
            text = winapi::systemMessage(static_cast<int32_t>(messageId));
        }
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        text = winapi::systemMessage(static_cast<int32_t>(messageId));
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    auto wide = winapi::detail::toUtf16(text);
    wide += u"\r\n";
    // The returned count excludes the terminating null.
    auto length = static_cast<DWORD>(wide.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        auto* memory = static_cast<WCHAR*>(std::malloc((wide.size() + 1) * sizeof(WCHAR)));
        if (!memory || !buffer) {
            std::free(memory);
            SetLastError(memory ? ERROR_INVALID_PARAMETER : ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(memory, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
        *reinterpret_cast<LPWSTR*>(buffer) = memory;
        return length;
    }
    // The terminator needs room too, so size must exceed length: a 10-unit message needs a buffer
    // of at least 11.
    if (!buffer || size <= length) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return length;
}
