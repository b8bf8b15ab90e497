#pragma once

#include <system_error>

#include "winapi/base.h"
#include "winapi/errors.h"

namespace vx7::tumbleguard {

// The failure of the call just made, as an exception that carries its code.
[[noreturn]] inline void throwLastError()
{
    throw std::system_error(HRESULT_FROM_WIN32(GetLastError()), winapi::win32_category());
}

} // namespace vx7::tumbleguard
