#include "winapi/src/x11/docking/x_person_input.h"

#include <initializer_list>

#include "winapi/src/x11/x_display.h"
#include "winapi/src/x11/input/x_input.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <X11/extensions/XInput2.h>

namespace winapi::detail {

namespace {

// This connection's choice of events for every device on the root window, with the raw events
// added or taken away; what GDK chose there (the devices coming and going) stays.
void selectRawEvents(Display* display, std::initializer_list<int> added, std::initializer_list<int> removed)
{
    ::Window root = DefaultRootWindow(display);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    int count = 0;
    if (XIEventMask* masks = XIGetSelectedEvents(display, root, &count)) {
        for (int i = 0; i < count; ++i) {
            if (masks[i].deviceid == XIAllDevices) {
                for (int at = 0; at < masks[i].mask_len && at < static_cast<int>(sizeof bits); ++at) {
                    bits[at] = masks[i].mask[at];
                }
            }
        }
        XFree(masks);
    }
    for (int type : added) {
        XISetMask(bits, type);
    }
    for (int type : removed) {
        XIClearMask(bits, type);
    }
    XIEventMask mask{XIAllDevices, sizeof bits, bits};
    XISelectEvents(display, root, &mask, 1);
}

} // namespace

XPersonInput* XPersonInput::get()
{
    static XPersonInput* input = []() -> XPersonInput* {
        int opcode = xRawInputOpcode();
        return opcode ? new XPersonInput(opcode) : nullptr;
    }();
    return input;
}

XPersonInput::XPersonInput(int opcode) : opcode_(opcode)
{
    addXEventFilter([this](XEvent& event) { return onEvent(event); });
}

void XPersonInput::watch(bool wanted)
{
    if (wanted == watching_) {
        return;
    }
    watching_ = wanted;
    held_.clear();
    XErrorTrap trap;
    if (wanted) {
        selectRawEvents(xDisplay(), {XI_RawButtonPress, XI_RawButtonRelease, XI_RawKeyRelease}, {});
    } else if (pressesWatched_) {
        selectRawEvents(xDisplay(), {}, {XI_RawButtonRelease, XI_RawKeyRelease});
    } else {
        selectRawEvents(xDisplay(), {}, {XI_RawButtonPress, XI_RawButtonRelease, XI_RawKeyRelease});
    }
    XFlush(xDisplay());
}

void XPersonInput::watchPresses()
{
    if (pressesWatched_) {
        return;
    }
    pressesWatched_ = true;
    XErrorTrap trap;
    selectRawEvents(xDisplay(), {XI_RawButtonPress}, {});
    XFlush(xDisplay());
}

bool XPersonInput::pressQueued()
{
    struct Look {
        int opcode;
        bool found;
    } look{opcode_, false};
    // Looks through the queue (after reading what the server sent) and takes nothing from it.
    XEvent unused;
    XCheckIfEvent(
        xDisplay(), &unused,
        [](Display*, XEvent* event, XPointer argument) -> Bool {
            auto& look = *reinterpret_cast<Look*>(argument);
            const auto& cookie = event->xcookie;
            look.found = look.found
                         || (event->type == GenericEvent && cookie.extension == look.opcode && cookie.evtype == XI_RawButtonPress);
            return False;
        },
        reinterpret_cast<XPointer>(&look));
    return look.found;
}

bool XPersonInput::onEvent(XEvent& event)
{
    const auto& cookie = event.xcookie;
    if (!watching_ || event.type != GenericEvent || cookie.extension != opcode_ || !cookie.data) {
        return false;
    }
    const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
    switch (cookie.evtype) {
    case XI_RawButtonPress:
        if (held_.empty() && pressed_) {
            pressed_();
        }
        held_.emplace(raw->deviceid, raw->detail);
        break;
    case XI_RawButtonRelease:
        if (held_.erase({raw->deviceid, raw->detail}) && held_.empty() && released_) {
            released_();
        }
        break;
    case XI_RawKeyRelease:
        ++keysLetGo_;
        break;
    default:
        break;
    }
    return false;
}

} // namespace winapi::detail
