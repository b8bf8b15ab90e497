// The browser's page taken into a window: its own top-level X window becomes a child of the
// window's X window and follows the bounds the program gives it.

#include <chrono>
#include <functional>

#include "winapi/src/x11/windows/x_windows.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <glib.h>

namespace winapi::detail {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

using namespace x11;

void XWindows::embedPage(HWND parent, const std::string& windowClass, const RECT& bounds)
{
    auto* state = find(parent);
    if (!state) {
        return;
    }
    state->pageClass = windowClass;
    state->pageBounds = bounds;
    if (searchPage(parent)) {
        return;
    }
    // The browser makes its window a moment after it starts: look again until it is there.
    struct Search {
        XWindows* self;
        HWND parent;
        Clock::time_point deadline;
    };
    auto* search = new Search{this, parent, Clock::now() + std::chrono::seconds(60)};
    state->pageSearch = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            auto* search = static_cast<Search*>(data);
            if (search->self->searchPage(search->parent) || Clock::now() > search->deadline) {
                if (auto* state = search->self->find(search->parent)) {
                    state->pageSearch = 0;
                }
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        search, [](gpointer data) { delete static_cast<Search*>(data); });
}

// Looks for the browser's top-level window among the root's children and below them (inside the
// window manager's frames). Found, it is withdrawn first, so that the window manager lets it
// go (and does not put it back on the root later); then it moves into the window.
bool XWindows::searchPage(HWND parent)
{
    auto* state = find(parent);
    if (!state || state->pageTaken) {
        return true;
    }
    XErrorTrap trap;
    auto childrenOf = [this](XWin window, XWin* parentOut = nullptr) {
        std::vector<XWin> found;
        XWin rootReturn = 0;
        XWin parentReturn = 0;
        XWin* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, window, &rootReturn, &parentReturn, &children, &count) && children) {
            found.assign(children, children + count);
            XFree(children);
        }
        if (parentOut) {
            *parentOut = parentReturn;
        }
        return found;
    };
    if (state->page) {
        XWin parentWindow = 0;
        childrenOf(state->page, &parentWindow);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, state->page, &attributes)) {
            state->page = 0;
            return false;
        }
        if (parentWindow != root_ || attributes.map_state != IsUnmapped || wmState(state->page).value_or(WithdrawnState) != WithdrawnState) {
            return false;
        }
        state->pageTaken = true;
        XSelectInput(display_, state->page, StructureNotifyMask);
        XReparentWindow(display_, state->page, state->window, state->pageBounds.left - state->clipped.x,
                        state->pageBounds.top - state->clipped.y);
        XMapWindow(display_, state->page);
        if (state->shield) {
            XRaiseWindow(display_, state->shield);
        }
        placePage(*state);
        XFlush(display_);
        return true;
    }
    // Window managers frame a window one level (openbox) or more (icewm: frame, container) below
    // the root.
    std::function<XWin(XWin, int)> findViewable = [&](XWin window, int depth) -> XWin {
        for (XWin candidate : childrenOf(window)) {
            XWindowAttributes attributes{};
            if (candidate == state->window || !XGetWindowAttributes(display_, candidate, &attributes)
                || attributes.map_state != IsViewable) {
                continue;
            }
            if (classOf(display_, candidate) == state->pageClass) {
                return candidate;
            }
            if (depth > 1) {
                if (XWin found = findViewable(candidate, depth - 1)) {
                    return found;
                }
            }
        }
        return 0;
    };
    if (XWin found = findViewable(root_, 3)) {
        state->page = found;
        XWithdrawWindow(display_, found, DefaultScreen(display_));
        XFlush(display_);
    }
    return false;
}

void XWindows::setPageBounds(HWND parent, const RECT& bounds)
{
    if (auto* state = find(parent)) {
        state->pageBounds = bounds;
        placePage(*state);
        XFlush(display_);
    }
}

void XWindows::placePage(XState& state)
{
    if (!state.pageTaken || width(state.pageBounds) <= 0 || height(state.pageBounds) <= 0) {
        return;
    }
    XErrorTrap trap;
    XMoveResizeWindow(display_, state.page, state.pageBounds.left - state.clipped.x, state.pageBounds.top - state.clipped.y,
                      static_cast<unsigned>(width(state.pageBounds)), static_cast<unsigned>(height(state.pageBounds)));
}

void XWindows::focusPage(HWND parent)
{
    if (auto* state = find(parent); state && state->mapped && !state->iconic) {
        passFocusToPage(*state);
    }
}

void XWindows::passFocusToPage(XState& state)
{
    if (!state.pageTaken || state.shield) {
        return;
    }
    // Only while the keyboard is on the window itself: a focus change read late (the person has
    // gone on to another program meanwhile, with Alt+Tab say) takes nothing back.
    if (keyboardFocus() != state.window) {
        return;
    }
    XErrorTrap trap;
    XSetInputFocus(display_, state.page, RevertToParent, CurrentTime);
    XFlush(display_);
}

} // namespace winapi::detail
