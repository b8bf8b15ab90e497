/*
 * Passes on the WinHTTP handle table's count of calls made on closed handles.
 */
#include "winapi/testing/internet_handles.h"

#include "winapi/src/winhttp_handles.h"

namespace winapi::testing {

std::size_t winHttpCallsOnClosedHandles()
{
    return winapi::detail::winhttp::callsOnClosedHandles();
}

} // namespace winapi::testing
