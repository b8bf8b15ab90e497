#include "winapi/src/x11/windows/x_window_manager_sync.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

namespace {

// Where the hidden window is asked to go: a new place each time, so that each move is seen.
constexpr int syncPlaces = 100;

struct TimeNotice {
    unsigned long window;
    unsigned long atom;
};

Bool isTimeNotice(Display*, XEvent* event, XPointer data)
{
    const auto* wanted = reinterpret_cast<const TimeNotice*>(data);
    return event->type == PropertyNotify && event->xproperty.window == wanted->window
           && event->xproperty.atom == wanted->atom;
}

} // namespace

XWindowManagerSync* XWindowManagerSync::get()
{
    if (!gtkReady()) {
        return nullptr;
    }
    static auto* sync = new XWindowManagerSync;
    return sync;
}

XWindowManagerSync::XWindowManagerSync() : display_(xDisplay())
{
    // A child of the root that is never shown: its moves go through the window manager, as every
    // top-level window's do, but it never becomes one of the windows it manages.
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask, &attributes);
    timeAtom_ = XInternAtom(display_, "_WINAPI_SERVER_TIME", False);
    addXEventFilter([this](XEvent& event) { return onEvent(event); });
}

void XWindowManagerSync::after(std::function<void()> then)
{
    lastX_ = lastX_ % syncPlaces + 1;
    waiting_.push_back({lastX_, std::move(then)});
    XMoveWindow(display_, window_, lastX_, 0);
    XFlush(display_);
}

bool XWindowManagerSync::onEvent(XEvent& event)
{
    if (event.type != ConfigureNotify || event.xconfigure.window != window_) {
        return false;
    }
    // The answers come in the order of the requests: every request up to this one is answered.
    int x = event.xconfigure.x;
    bool asked = false;
    for (const auto& waiting : waiting_) {
        asked = asked || waiting.x == x;
    }
    while (asked && !waiting_.empty()) {
        auto waiting = std::move(waiting_.front());
        waiting_.pop_front();
        waiting.then();
        if (waiting.x == x) {
            break;
        }
    }
    return true;
}

uint32_t XWindowManagerSync::serverTime()
{
    // A property change's notice carries the server's time.
    XChangeProperty(display_, window_, timeAtom_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    TimeNotice wanted{window_, timeAtom_};
    XEvent event{};
    XIfEvent(display_, &event, isTimeNotice, reinterpret_cast<XPointer>(&wanted));
    return static_cast<uint32_t>(event.xproperty.time);
}

} // namespace winapi::detail
