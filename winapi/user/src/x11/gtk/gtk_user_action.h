#pragma once

// The person's click or key that the program is answering: the X server's time of a click on the
// notification-area icon, of the choice of a popup menu's item or of a hot key, from when its
// event is handed over until the thread's loop has nothing left to do and waits. A dialog or
// message box shown meanwhile is that answer and takes the keyboard, even from another program in
// front (see gtk_owner.h). GTK thread only.

#include <cstdint>
#include <optional>

namespace winapi::detail {

// The event's server time; 0 (an event without one) is no action.
void beginUserAction(uint32_t serverTime);
// The time of the action being answered, or nothing.
std::optional<uint32_t> userActionTime();
// The thread's loop waits with nothing left to do: the action has had its answer.
void endUserAction();
// The time of the latest action answered so far, or nothing.
std::optional<uint32_t> lastUserActionTime();

} // namespace winapi::detail
