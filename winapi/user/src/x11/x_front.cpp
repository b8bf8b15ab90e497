#include "winapi/src/x11/x_front.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <X11/extensions/XRes.h>

namespace winapi::detail {

namespace {

std::string loweredName(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Terminals by the class or name of their window.
bool isTerminalClass(const std::string& name)
{
    static constexpr std::array<std::string_view, 12> terminals{
        "term", "konsole", "kitty", "alacritty", "rxvt", "tilix", "guake", "yakuake", "tilda", "foot", "sakura", "st-256color"};
    auto text = loweredName(name);
    return std::ranges::any_of(terminals, [&](std::string_view terminal) { return text.find(terminal) != std::string::npos; });
}

bool windowIsTerminal(Display* display, ::Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return false;
    }
    bool terminal = (hint.res_name && isTerminalClass(hint.res_name)) || (hint.res_class && isTerminalClass(hint.res_class));
    XFree(hint.res_name);
    XFree(hint.res_class);
    return terminal;
}

bool hasClass(Display* display, ::Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return false;
    }
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

::Window activeWindow(Display* display)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ::Window active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &items, &after, &data)
            == Success
        && data && format == 32 && items == 1) {
        active = static_cast<::Window>(*reinterpret_cast<long*>(data));
    }
    if (data) {
        XFree(data);
    }
    return active;
}

// The focused window's nearest ancestor with a class (a program's top-level window), or the
// focused window itself.
::Window focusedWindow(Display* display)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot || focus == DefaultRootWindow(display)) {
        return 0;
    }
    for (::Window window = focus; window && window != DefaultRootWindow(display);) {
        if (hasClass(display, window)) {
            return window;
        }
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        window = parent;
    }
    return focus;
}

bool clientsKnown(Display* display)
{
    static const bool known = [display] {
        int events = 0;
        int errors = 0;
        return XResQueryExtension(display, &events, &errors) != 0;
    }();
    return known;
}

// The X client that made the window, as the base of the resource ids the server gives it: every
// id a client makes lies within its base and mask.
std::optional<XID> creatorOf(const XResClient* clients, int count, ::Window window)
{
    for (int i = 0; i < count; ++i) {
        if ((window & ~clients[i].resource_mask) == clients[i].resource_base) {
            return clients[i].resource_base;
        }
    }
    return std::nullopt;
}

bool isInside(Display* display, ::Window window, ::Window ancestor)
{
    for (int depth = 0; window && depth < 64; ++depth) {
        if (window == ancestor) {
            return true;
        }
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
            return false;
        }
        if (children) {
            XFree(children);
        }
        if (window == root) {
            return false;
        }
        window = parent;
    }
    return false;
}

// The windows the window manager lists as the programs' windows; empty when it lists none.
std::vector<::Window> managedWindows(Display* display)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &items, &after, &data)
            == Success
        && data && format == 32) {
        const auto* listed = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            windows.push_back(static_cast<::Window>(listed[i]));
        }
    }
    if (data) {
        XFree(data);
    }
    return windows;
}

} // namespace

unsigned long frontWindow()
{
    Display* display = xDisplay();
    if (!display) {
        return 0;
    }
    XErrorTrap trap;
    if (::Window active = activeWindow(display)) {
        return active;
    }
    return focusedWindow(display);
}

bool sameClient(unsigned long a, unsigned long b)
{
    Display* display = xDisplay();
    if (!display || !a || !b || !clientsKnown(display)) {
        return false;
    }
    XErrorTrap trap;
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &count, &clients)) {
        return false;
    }
    auto first = creatorOf(clients, count, a);
    auto second = creatorOf(clients, count, b);
    XFree(clients);
    return first && second && *first == *second;
}

bool selectionOfWindow(unsigned long owner, unsigned long front)
{
    Display* display = xDisplay();
    if (!display || !owner || !front) {
        return false;
    }
    XErrorTrap trap;
    if (isInside(display, owner, front)) {
        return true;
    }
    if (!clientsKnown(display)) {
        return false;
    }
    auto windows = managedWindows(display);
    int count = 0;
    XResClient* clients = nullptr;
    if (windows.empty() || !XResQueryClients(display, &count, &clients)) {
        return false;
    }
    auto program = creatorOf(clients, count, front);
    bool only = program && creatorOf(clients, count, owner) == program
                && std::ranges::none_of(windows, [&](::Window window) {
                       return window != front && creatorOf(clients, count, window) == program;
                   });
    XFree(clients);
    return only;
}

bool terminalInFront()
{
    Display* display = xDisplay();
    if (!display) {
        return false;
    }
    ::Window front = frontWindow();
    XErrorTrap trap;
    return front && windowIsTerminal(display, front);
}

} // namespace winapi::detail
