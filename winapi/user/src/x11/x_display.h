#pragma once

// The real desktop's connection: GTK 3 on X11 is the one X connection of a process. It is opened
// on the first thread that asks for it (the program's main thread) and used only there; the
// thread's event loop runs GLib's main context, so GTK signals and the X event filters below run
// inside every loop of the stand-in (GetMessageW, modal loops, test pumps). Nothing calls
// gtk_main or gtk_dialog_run.
//
// Without a display, or with VX7_WINAPI_DESKTOP=model, the in-process desktop model serves
// instead. GTK and Xlib headers stay out of this header: callers that handle raw events include
// <X11/Xlib.h> themselves.

#include <cstdint>
#include <functional>
#include <vector>

struct _XDisplay;
typedef struct _XDisplay Display;
union _XEvent;
typedef union _XEvent XEvent;
struct pollfd;

namespace winapi::detail {

// True when DISPLAY names a display and VX7_WINAPI_DESKTOP is not "model" ("x11" forces the real
// desktop, "model" the model). Decided once per process.
bool realDesktopWanted();

// Initialises GTK on the calling thread on the first call (X11 back-end only). False when no
// real desktop is wanted, when the display cannot be opened (one line on stderr, then the model
// serves), or on any thread other than the one that initialised it.
bool gtkReady();

// GDK's Xlib connection, or null without one (or on another thread).
Display* xDisplay();

// Raw X events, before GDK handles them (through a GDK filter on all windows). A filter returns
// true when it consumed the event, which GDK then drops; filters run in the order added, on the
// GTK thread, inside the event loop. Add and remove only on the GTK thread.
using XEventFilterId = uint64_t;
XEventFilterId addXEventFilter(std::function<bool(XEvent&)> filter);
void removeXEventFilter(XEventFilterId id);

// X errors of the requests made while it lives are ignored instead of ending the process (GDK's
// handler ends it): for requests on windows of other programs, which may go away at any time.
class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
};

// One round of GLib's main context inside an event loop's poll: before polling it adds the
// context's descriptors and lowers the timeout to GLib's; after polling it checks and
// dispatches. Does nothing when GTK is not ready on this thread.
class MainContextRound {
public:
    // `timeoutMs` is poll()'s timeout (-1: none).
    void prepare(std::vector<pollfd>& fds, int& timeoutMs);
    // `fds` as poll() returned them.
    void finish(const std::vector<pollfd>& fds);

private:
    bool active_ = false;
    int maxPriority_ = 0;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

} // namespace winapi::detail
