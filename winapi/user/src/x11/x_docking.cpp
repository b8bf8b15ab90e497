// The strips that docked windows (application desktop toolbars) reserve, as struts the window
// manager keeps other windows out of.

#include <algorithm>

#include "winapi/appbar.h"
#include "winapi/src/x11/x_windows.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

using namespace x11;

bool XWindows::docked(HWND handle) const
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    return std::ranges::any_of(desktop.appBars,
                               [&](const AppBarRecord& bar) { return bar.window == handle && bar.placed; });
}

void XWindows::applyStrut(XState& state)
{
    std::optional<RECT> strut;
    UINT edge = 0;
    {
        auto& desktop = Desktop::instance();
        std::lock_guard lock(desktop.mutex);
        for (const auto& bar : desktop.appBars) {
            if (bar.window == state.handle && bar.placed) {
                strut = bar.rect;
                edge = bar.edge;
            }
        }
    }
    if (strut.has_value() == state.strut.has_value() && (!strut || sameRect(*strut, *state.strut))) {
        return;
    }
    state.strut = strut;
    auto partial = strut ? strutOf(*strut, edge) : std::nullopt;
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

// The strip as _NET_WM_STRUT_PARTIAL says it: left, right, top, bottom, each reaching in from the
// screen's (the root window's) edge, then the start and end of each along its edge. A strip at a
// monitor's edge that another monitor lies beyond cannot be reserved so without taking that
// monitor's side too: nothing is reserved then, and the window still stands in its strip.
std::optional<std::array<long, 12>> XWindows::strutOf(const RECT& strip, UINT edge)
{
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
