#pragma once

namespace winapi::detail {

// Makes what CreateProcessW needs ahead of time, so that a call from a signal handler finds it.
void prepareProcessCreation();

} // namespace winapi::detail
