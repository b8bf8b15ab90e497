#include "winapi/environment.h"

#include <cstdlib>

#include "winapi/src/utf.h"

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto narrowName = winapi::detail::toUtf8(name);
    const char* value = narrowName.empty() ? nullptr : std::getenv(narrowName.c_str());
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    auto wide = winapi::detail::toUtf16(value);
    auto length = static_cast<DWORD>(wide.size());
    if (buffer == nullptr || size <= length) {
        return length + 1;
    }
    wide.copy(buffer, wide.size());
    buffer[length] = u'\0';
    return length;
}
