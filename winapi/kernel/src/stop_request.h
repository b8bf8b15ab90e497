#pragma once

// Whether the process has been asked to end (Ctrl+C or another console event from a signal, the
// service's stop control under systemd). Waits for something that another process holds give
// up once it has, so that nobody can hold up the end of a program.

namespace winapi::detail {

void noteStopRequest() noexcept;
bool stopRequested() noexcept;

} // namespace winapi::detail
