#pragma once

// Knowing when the window manager has done what this program asked of it so far: it handles
// requests one after another, so once it has answered a request sent now, it has handled every
// one before it (a window's map with its decision whether to give the window the keyboard among
// them). The request is a move of a hidden window of this program's, which the window manager
// carries out; the move's notice is the answer. Also the X server's time. GTK thread only.

#include <cstdint>
#include <deque>
#include <functional>

#include "winapi/src/x11/x_display.h"

namespace winapi::detail {

class XWindowManagerSync {
public:
    // Null without the real desktop (or on another thread).
    static XWindowManagerSync* get();

    // Runs `then` from the thread's loop once the window manager has handled every request this
    // program sent before the call. Never, while a window manager does not answer.
    void after(std::function<void()> then);

    // The X server's time now (a round trip), in the milliseconds of its events' times.
    uint32_t serverTime();

private:
    XWindowManagerSync();
    bool onEvent(XEvent& event);

    struct Waiting {
        int x;
        std::function<void()> then;
    };

    Display* display_;
    unsigned long window_ = 0;
    unsigned long timeAtom_ = 0;
    int lastX_ = 0;
    std::deque<Waiting> waiting_;
};

} // namespace winapi::detail
