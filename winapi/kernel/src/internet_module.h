#pragma once

#include "winapi/base.h"

namespace winapi::detail {

// The handle of "wininet.dll", whose message table holds the texts of the internet error codes.
HMODULE internetModule();

} // namespace winapi::detail
