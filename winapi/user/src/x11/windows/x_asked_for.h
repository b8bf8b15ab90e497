#pragma once

// Whether the person asked for a window that is about to come to the screen, decided as it is
// mapped, by what the window is and what the person did: only then may it take the keyboard.
// Otherwise it comes without it and asks for attention (x_attention.h), as a program that is not
// in front on Windows cannot take the foreground with a window of its own. GTK thread only.

#include <cstdint>
#include <optional>

struct _XDisplay;
typedef struct _XDisplay Display;

namespace winapi::detail {

enum class ShownWindow {
    // A program's own top-level window.
    program,
    // A dialog or message box.
    dialog,
};

// Asked for: the answer to the person's click or key in this program (gtk_user_action.h), or any
// window while one of this program's windows is in front. A program window also while the person
// still waits for the program: no window is in front, or the one that was in front when the
// program started still is and the person has not clicked or typed there since the start (its
// _NET_WM_USER_TIME). A dialog or message box that nothing of the person's asked for (a crash's,
// an error at a start) is not.
bool personAskedFor(ShownWindow window);

// The X server's time of the person's last click or key in another program's top-level window, as
// its program records it; nothing when it records none.
std::optional<uint32_t> lastUsed(Display* display, unsigned long window);
// Whether the server's time `time` comes after `other` (server times wrap around after 49 days).
bool laterThan(uint32_t time, uint32_t other);

// Notes which window was in front and the X server's time of the program's start; done once, as
// early as the program's windows come to the display.
void notePersonsFront();

} // namespace winapi::detail
