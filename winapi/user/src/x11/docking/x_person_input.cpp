#include "winapi/src/x11/docking/x_person_input.h"

#include "winapi/src/x11/x_display.h"
#include "winapi/src/x11/input/x_input.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <X11/extensions/XInput2.h>

namespace winapi::detail {

namespace {

constexpr int watchedTypes[] = {XI_RawButtonPress, XI_RawButtonRelease, XI_RawKeyRelease};

// This connection's choice of events for every device on the root window, with the raw events
// added or taken away; what GDK chose there (the devices coming and going) stays.
void selectRawEvents(Display* display, bool wanted)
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
    for (int type : watchedTypes) {
        if (wanted) {
            XISetMask(bits, type);
        } else {
            XIClearMask(bits, type);
        }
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
    selectRawEvents(xDisplay(), wanted);
    XFlush(xDisplay());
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
