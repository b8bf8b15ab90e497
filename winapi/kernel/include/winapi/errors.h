#pragma once

// The system's texts for the error codes and HRESULTs that the stand-in produces, and an error
// category that reads its values as such codes (std::system_category reads them as errno values
// on Linux).

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "winapi/base.h"

// COM initialisation on a thread already in the other kind of apartment.
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);

namespace winapi {

// The text the system gives for a Win32 error code or an HRESULT (one of the Win32 facility
// stands for its code), without a line end; empty when the system has none.
std::string_view systemMessage(int32_t code);

// Win32 codes and HRESULTs; message() is systemMessage(), or "unknown error" when that is empty.
const std::error_category& win32_category();

} // namespace winapi
