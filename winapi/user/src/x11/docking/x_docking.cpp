// The strips that docked windows (application desktop toolbars) reserve, as struts the window
// manager keeps other windows out of.

#include <algorithm>

#include "winapi/appbar.h"
#include "winapi/src/x11/docking/x_person_input.h"
#include "winapi/src/x11/windows/x_windows.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

using namespace x11;

bool XWindows::docked(HWND handle) const
{
    return dockedBar(handle).has_value();
}

std::optional<AppBarRecord> XWindows::dockedBar(HWND handle) const
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    auto bar = std::ranges::find_if(desktop.appBars,
                                    [&](const AppBarRecord& bar) { return bar.window == handle && bar.placed; });
    return bar == desktop.appBars.end() ? std::nullopt : std::optional(*bar);
}

// Whether the window manager sized a docked window (now at `client`, docked at `docked`) for the
// person: while a button is held that was pressed on the window or its frame (whatever moves the
// pointer then: a mouse, a tablet, a program placing it), or while the person sizes it by keys in
// the window manager's grab, and only across its edge, the strip's ends along the edge staying
// where they are. Which side moves is the window manager's choice (one that may not move the
// window keeps its outer side and moves the docked one). Full screen, maximised, another program's
// request or a place the window manager picks by itself are not it, in whatever order they come.
bool XWindows::resizedByPerson(const XState& state, const RECT& docked, const AppBarRecord& bar, const RECT& client)
{
    auto* input = XPersonInput::get();
    bool byKeys = state.keyboardTaken && input && input->keysLetGo() > state.keysLetGoBefore;
    if (!input || !((input->held() && state.pressedOnWindow) || byKeys)) {
        return false;
    }
    bool across = bar.edge == ABE_LEFT || bar.edge == ABE_RIGHT;
    return across ? client.top == docked.top && client.bottom == docked.bottom && width(client) != width(docked)
                  : client.left == docked.left && client.right == docked.right && height(client) != height(docked);
}

// The pointer crossed into or out of the window or its frame (`event` on the outermost of them):
// into or out of a window inside it is no crossing of it. Grabs count as the server reports them:
// a press begins before its grab, and a grab's end tells where the pointer is.
void XWindows::onCrossing(XState& state, const XEvent& event)
{
    state.pointerInside = event.type == EnterNotify || event.xcrossing.detail == NotifyInferior;
}

// Where the pointer is now, once the window's outermost window is known.
void XWindows::readPointerInside(XState& state)
{
    XErrorTrap trap;
    XWin rootReturn = 0;
    XWin child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
    XWin outer = state.frame ? state.frame : state.window;
    state.pointerInside = XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask) && child == outer;
}

// What the model takes of the window manager's place for a docked window, `client` with the size
// it is to take: no wider (or, along a top or bottom edge, higher) than the widest strip.
RECT XWindows::dockedPlace(const Window& window, const AppBarRecord& bar, const RECT& client)
{
    auto frame = frameOf(window.style, window.dpi);
    LONG widest = widestStrip(bar);
    RECT place = client;
    if (bar.edge == ABE_LEFT || bar.edge == ABE_RIGHT) {
        place.right = place.left + std::min(width(client), std::max<LONG>(1, widest - frame.left - frame.right));
    } else {
        place.bottom = place.top + std::min(height(client), std::max<LONG>(1, widest - frame.top - frame.bottom));
    }
    return place;
}

// Once a press or the window manager's hold on the keyboard has ended, a docked window goes where
// the program has put it: the window manager may have passed over the program's requests while it
// ran a resize, the person's (which the model took) or one of its own (which the program undid:
// xfwm4 leaves the window as its resize had it). Where the window stands is what the window
// manager's notices had told by then: a later move (another program's) comes with a notice of its
// own.
void XWindows::placeDockedAgain(XState& state)
{
    auto window = WindowTable::instance().find(state.handle);
    if (!window || !state.mapped || state.iconic || !docked(state.handle) || width(state.told) == 0) {
        return;
    }
    RECT client{};
    {
        std::lock_guard lock(Desktop::instance().mutex);
        client = clientFromOuter(*window, window->rect);
    }
    if (sameRect(state.told, client)) {
        return;
    }
    state.pending.clear();
    state.answered.reset();
    state.refusals = 0;
    requestPlace(state, client);
    XFlush(display_);
}

// The thickest strip a bar may reserve: half of its monitor across the edge, so that a strip never
// takes its monitor and other programs keep a work area.
LONG XWindows::widestStrip(const AppBarRecord& bar)
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    const auto* monitor = desktop.monitorFromRect(bar.rect, MONITOR_DEFAULTTOPRIMARY);
    RECT area = monitor ? monitor->rect : desktop.primary().rect;
    return (bar.edge == ABE_LEFT || bar.edge == ABE_RIGHT ? width(area) : height(area)) / 2;
}

void XWindows::applyStrut(XState& state)
{
    auto bar = dockedBar(state.handle);
    std::optional<RECT> strut;
    if (bar) {
        strut = bar->rect;
    }
    if (strut.has_value() == state.strut.has_value() && (!strut || sameRect(*strut, *state.strut))) {
        return;
    }
    state.strut = strut;
    auto partial = bar ? strutOf(*bar) : std::nullopt;
    if (!partial) {
        XDeleteProperty(display_, state.window, atom("_NET_WM_STRUT_PARTIAL"));
        XDeleteProperty(display_, state.window, atom("_NET_WM_STRUT"));
        return;
    }
    XChangeProperty(display_, state.window, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(partial->data()), 12);
    XChangeProperty(display_, state.window, atom("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(partial->data()), 4);
}

// The bar's strip as _NET_WM_STRUT_PARTIAL says it: left, right, top, bottom, each reaching in
// from the screen's (the root window's) edge, then the start and end of each along its edge. The
// strip reserved lies on its monitor and is no thicker than the widest strip, whatever the bar
// holds. A strip at a monitor's edge that another monitor lies beyond cannot be reserved so
// without taking that monitor's side too: nothing is reserved then, and the window still stands
// in its strip.
std::optional<std::array<long, 12>> XWindows::strutOf(const AppBarRecord& bar)
{
    LONG widest = widestStrip(bar);
    RECT strip = bar.rect;
    UINT edge = bar.edge;
    {
        auto& desktop = Desktop::instance();
        std::lock_guard lock(desktop.mutex);
        const auto* monitor = desktop.monitorFromRect(bar.rect, MONITOR_DEFAULTTOPRIMARY);
        RECT area = monitor ? monitor->rect : desktop.primary().rect;
        strip = RECT{std::clamp(strip.left, area.left, area.right), std::clamp(strip.top, area.top, area.bottom),
                     std::clamp(strip.right, area.left, area.right), std::clamp(strip.bottom, area.top, area.bottom)};
    }
    switch (edge) {
    case ABE_LEFT:
        strip.right = std::min(strip.right, strip.left + widest);
        break;
    case ABE_RIGHT:
        strip.left = std::max(strip.left, strip.right - widest);
        break;
    case ABE_TOP:
        strip.bottom = std::min(strip.bottom, strip.top + widest);
        break;
    default:
        strip.top = std::max(strip.top, strip.bottom - widest);
        break;
    }
    if (strip.left >= strip.right || strip.top >= strip.bottom) {
        return std::nullopt;
    }
    RECT screen{0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
    RECT reach = strip;
    std::array<long, 12> partial{};
    switch (edge) {
    case ABE_LEFT:
        reach.left = screen.left;
        partial[0] = strip.right - screen.left;
        partial[4] = strip.top;
        partial[5] = strip.bottom - 1;
        break;
    case ABE_RIGHT:
        reach.right = screen.right;
        partial[1] = screen.right - strip.left;
        partial[6] = strip.top;
        partial[7] = strip.bottom - 1;
        break;
    case ABE_TOP:
        reach.top = screen.top;
        partial[2] = strip.bottom - screen.top;
        partial[8] = strip.left;
        partial[9] = strip.right - 1;
        break;
    default:
        reach.bottom = screen.bottom;
        partial[3] = screen.bottom - strip.top;
        partial[10] = strip.left;
        partial[11] = strip.right - 1;
        break;
    }
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    for (const auto& monitor : desktop.monitors) {
        RECT overlap{std::max(reach.left, monitor.rect.left), std::max(reach.top, monitor.rect.top),
                     std::min(reach.right, monitor.rect.right), std::min(reach.bottom, monitor.rect.bottom)};
        bool overlaps = overlap.left < overlap.right && overlap.top < overlap.bottom;
        bool beyondStrip = overlap.left < strip.left || overlap.top < strip.top || overlap.right > strip.right
                           || overlap.bottom > strip.bottom;
        if (overlaps && beyondStrip) {
            return std::nullopt;
        }
    }
    return partial;
}

void XWindows::appBarsChanged()
{
    std::vector<HWND> handles;
    for (const auto& [handle, state] : states_) {
        handles.push_back(handle);
    }
    // Only a docked window asks whether the person resizes it.
    if (auto* input = XPersonInput::get()) {
        input->onPress([this] {
            for (auto& [handle, state] : states_) {
                state.pressedOnWindow = state.pointerInside;
            }
        });
        input->onRelease([this] {
            for (auto& [handle, state] : states_) {
                placeDockedAgain(state);
            }
        });
        input->watch(std::ranges::any_of(handles, [&](HWND handle) { return docked(handle); }));
    }
    // A docked window is held in place by the window manager too (its frame hints).
    for (HWND handle : handles) {
        auto* state = find(handle);
        auto window = WindowTable::instance().find(handle);
        if (state && window) {
            applyFrame(*state, *window);
            applyStrut(*state);
        }
    }
    XFlush(display_);
}

} // namespace winapi::detail
