#pragma once

namespace winapi::detail {

// True on a thread while it runs the unhandled-exception filter. Safe in a signal handler.
bool insideExceptionFilter();

} // namespace winapi::detail
