#pragma once

#include <cstddef>

namespace winapi::testing {

// How many WinHTTP calls this process made with a handle after its close (each is also reported
// on standard error); a test compares the count before and after what it drives.
std::size_t winHttpCallsOnClosedHandles();

} // namespace winapi::testing
