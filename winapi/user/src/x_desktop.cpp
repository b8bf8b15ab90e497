#include "winapi/src/x_desktop.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "winapi/appbar.h"
#include "winapi/src/desktop_model.h"
#include "winapi/src/menu_driver.h"
#include "winapi/src/x_display.h"
#include "winapi/src/x_screen.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <glib.h>

namespace winapi::detail {

namespace {

using XWin = ::Window;
using Clock = std::chrono::steady_clock;

// What was last applied to (or last seen on) the X side of a window, so that a change is sent
// once and the window manager's own changes are not echoed back.
struct XState {
    XWin window = 0;
    HWND handle = nullptr;
    RECT client{};
    bool placed = false;
    bool mapped = false;
    bool iconic = false;
    bool above = false;
    std::optional<RECT> strut;
    // The page embedded in the window.
    std::string pageClass;
    XWin page = 0;
    // The page's window is ours once the window manager has let it go.
    bool pageTaken = false;
    RECT pageBounds{};
    guint pageSearch = 0;
};

class XWindows {
public:
    static XWindows* get();

    void created(HWND handle);
    void changed(HWND handle);
    void activated(HWND handle);
    void destroyed(HWND handle);
    void appBarsChanged();
    bool frameBounds(HWND handle, RECT& bounds);
    void embedPage(HWND parent, const std::string& windowClass, const RECT& bounds);
    void setPageBounds(HWND parent, const RECT& bounds);
    void focusPage(HWND parent);

private:
    XWindows();
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }
    XState* find(HWND handle);
    XState* find(XWin window);
    bool onEvent(XEvent& event);
    void apply(XState& state);
    void applyGeometry(XState& state, const Window& window);
    void applyShow(XState& state, const Window& window);
    void applyAbove(XState& state, bool above);
    void applyStrut(XState& state);
    std::optional<std::array<long, 12>> strutOf(const RECT& strip, UINT edge);
    void setProperties(XState& state, const Window& window);
    void sendState(XWin window, long action, const char* property);
    void onConfigure(XState& state);
    void onWmState(XState& state);
    void onActiveWindow();
    void placePage(XState& state);
    bool searchPage(HWND parent);
    RECT clientOnScreen(XWin window);
    std::optional<long> wmState(XWin window);

    Display* display_;
    XWin root_;
    std::map<HWND, XState> states_;
    bool fromDesktop_ = false;
    bool fullScreenShown_ = false;
};

RECT rectOf(LONG x, LONG y, LONG width, LONG height)
{
    return RECT{x, y, x + width, y + height};
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

LONG width(const RECT& rect)
{
    return rect.right - rect.left;
}

LONG height(const RECT& rect)
{
    return rect.bottom - rect.top;
}

// The client area of the model's outer rectangle, on the screen.
RECT clientFromOuter(const Window& window, const RECT& outer)
{
    auto frame = frameOf(window.style, window.dpi);
    return RECT{outer.left + frame.left, outer.top + frame.top, std::max(outer.left + frame.left, outer.right - frame.right),
                std::max(outer.top + frame.top, outer.bottom - frame.bottom)};
}

RECT outerFromClient(const Window& window, const RECT& client)
{
    auto frame = frameOf(window.style, window.dpi);
    return RECT{client.left - frame.left, client.top - frame.top, client.right + frame.right, client.bottom + frame.bottom};
}

// Top-level windows of this program that the screen shows. Dialogs ("#32770") are not among
// them: GTK draws those from their templates (gtk_dialog_view.h).
bool mirrored(const Window& window)
{
    bool dialog = window.windowClass && foldClassName(window.windowClass->name) == u"#32770";
    return isTopLevel(window) && !window.otherProgram && !window.messageOnly && !window.isRemote() && !dialog;
}

std::vector<unsigned char> utf8(const std::u16string& text)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<unsigned char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<unsigned char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::optional<std::vector<long>> cardinals(Display* display, XWin window, Atom property, Atom type, long count)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::vector<long>> values;
    if (data && format == 32 && actualType == type) {
        auto* longs = reinterpret_cast<long*>(data);
        values.emplace(longs, longs + items);
    }
    if (data) {
        XFree(data);
    }
    return values;
}

std::string classOf(Display* display, XWin window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return {};
    }
    std::string found = hint.res_class ? hint.res_class : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return found;
}

} // namespace

XWindows* XWindows::get()
{
    if (!gtkReady()) {
        return nullptr;
    }
    static XWindows* windows = new XWindows;
    return windows;
}

XWindows::XWindows() : display_(xDisplay()), root_(DefaultRootWindow(display_))
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root_, &attributes);
    XSelectInput(display_, root_, attributes.your_event_mask | PropertyChangeMask);
    addXEventFilter([this](XEvent& event) { return onEvent(event); });
}

XState* XWindows::find(HWND handle)
{
    auto it = states_.find(handle);
    return it == states_.end() ? nullptr : &it->second;
}

XState* XWindows::find(XWin window)
{
    for (auto& [handle, state] : states_) {
        if (state.window == window) {
            return &state;
        }
    }
    return nullptr;
}

void XWindows::created(HWND handle)
{
    auto window = WindowTable::instance().find(handle);
    if (!window || !mirrored(*window) || find(handle)) {
        return;
    }
    RECT client = clientFromOuter(*window, window->rect);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask | FocusChangeMask;
    XWin x = XCreateWindow(display_, root_, client.left, client.top, std::max<LONG>(1, width(client)),
                           std::max<LONG>(1, height(client)), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWEventMask, &attributes);
    auto& state = states_[handle];
    state.window = x;
    state.handle = handle;
    state.client = client;
    setProperties(state, *window);
    XFlush(display_);
}

void XWindows::setProperties(XState& state, const Window& window)
{
    auto title = utf8(window.title);
    XChangeProperty(display_, state.window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace, title.data(),
                    static_cast<int>(title.size()));
    XChangeProperty(display_, state.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, title.data(),
                    static_cast<int>(title.size()));
    auto className = utf8(window.windowClass ? window.windowClass->name : u"");
    std::string name = program_invocation_short_name;
    std::string classText(className.begin(), className.end());
    XClassHint hint{name.data(), classText.data()};
    XSetClassHint(display_, state.window, &hint);
    Atom deleteWindow = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display_, state.window, &deleteWindow, 1);
    long pid = getpid();
    XChangeProperty(display_, state.window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    // The minimum size the window procedure asks for, without the frame; positions are the
    // client area's own (static gravity), so that the model's rectangle maps one to one.
    auto info = defaultMinMaxInfo(window);
    callWindowProc(window.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    auto frame = frameOf(window.style, window.dpi);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PWinGravity | PPosition | PSize;
    hints->min_width = std::max<int>(1, info.ptMinTrackSize.x - frame.left - frame.right);
    hints->min_height = std::max<int>(1, info.ptMinTrackSize.y - frame.top - frame.bottom);
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(display_, state.window, hints);
    XFree(hints);

    // The class's icon, every size, as _NET_WM_ICON wants it: width, height, ARGB rows.
    const resources::IconGroup* icon =
        window.windowClass && window.windowClass->icon ? iconGroupOf(window.windowClass->icon) : nullptr;
    if (icon) {
        std::vector<long> data;
        for (const auto& image : icon->images) {
            data.push_back(image.size);
            data.push_back(image.size);
            data.insert(data.end(), image.pixels.begin(), image.pixels.end());
        }
        XChangeProperty(display_, state.window, atom("_NET_WM_ICON"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data.data()), static_cast<int>(data.size()));
    }
}

void XWindows::changed(HWND handle)
{
    if (fromDesktop_) {
        return;
    }
    if (auto* state = find(handle)) {
        apply(*state);
        XFlush(display_);
    }
}

void XWindows::apply(XState& state)
{
    auto window = WindowTable::instance().find(state.handle);
    if (!window) {
        return;
    }
    applyGeometry(state, *window);
    applyShow(state, *window);
    applyAbove(state, window->exStyle & WS_EX_TOPMOST);
    applyStrut(state);
}

void XWindows::applyGeometry(XState& state, const Window& window)
{
    RECT outer{};
    {
        std::lock_guard lock(Desktop::instance().mutex);
        outer = (window.style & WS_MINIMIZE) ? window.normalRect : window.rect;
    }
    RECT client = clientFromOuter(window, outer);
    if (state.placed && sameRect(client, state.client)) {
        return;
    }
    state.client = client;
    state.placed = true;
    XMoveResizeWindow(display_, state.window, client.left, client.top, std::max<LONG>(1, width(client)),
                      std::max<LONG>(1, height(client)));
    placePage(state);
}

void XWindows::applyShow(XState& state, const Window& window)
{
    bool visible = window.style & WS_VISIBLE;
    bool minimized = window.style & WS_MINIMIZE;
    if (!visible) {
        if (state.mapped) {
            XWithdrawWindow(display_, state.window, DefaultScreen(display_));
            state.mapped = false;
            state.iconic = false;
        }
        return;
    }
    if (!state.mapped) {
        XWMHints* hints = XAllocWMHints();
        hints->flags = StateHint | InputHint;
        hints->input = True;
        hints->initial_state = minimized ? IconicState : NormalState;
        XSetWMHints(display_, state.window, hints);
        XFree(hints);
        XMapWindow(display_, state.window);
        state.mapped = true;
        state.iconic = minimized;
        return;
    }
    if (minimized && !state.iconic) {
        XIconifyWindow(display_, state.window, DefaultScreen(display_));
        state.iconic = true;
    } else if (!minimized && state.iconic) {
        XMapWindow(display_, state.window);
        state.iconic = false;
    }
}

void XWindows::sendState(XWin window, long action, const char* property)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(atom(property));
    event.xclient.data.l[3] = 1;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void XWindows::applyAbove(XState& state, bool above)
{
    if (above == state.above) {
        return;
    }
    state.above = above;
    if (state.mapped) {
        sendState(state.window, above ? 1 : 0, "_NET_WM_STATE_ABOVE");
        return;
    }
    // Before mapping the window manager reads the property itself.
    Atom value = atom("_NET_WM_STATE_ABOVE");
    if (above) {
        XChangeProperty(display_, state.window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
    } else {
        XDeleteProperty(display_, state.window, atom("_NET_WM_STATE"));
    }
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

void XWindows::activated(HWND handle)
{
    if (fromDesktop_) {
        return;
    }
    auto* state = find(handle);
    if (!state || !state->mapped) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = state->window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    // As a pager asks: the window manager's focus-stealing rules do not hold back the program's
    // own request (a second start raises the window).
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
}

void XWindows::destroyed(HWND handle)
{
    auto* state = find(handle);
    if (!state) {
        return;
    }
    if (state->pageSearch) {
        g_source_remove(state->pageSearch);
    }
    if (state->pageTaken) {
        XErrorTrap trap;
        // The browser's window goes back to the screen rather than with ours.
        XUnmapWindow(display_, state->page);
        XReparentWindow(display_, state->page, root_, 0, 0);
    }
    XDestroyWindow(display_, state->window);
    XFlush(display_);
    states_.erase(handle);
}

void XWindows::appBarsChanged()
{
    for (auto& [handle, state] : states_) {
        applyStrut(state);
    }
    XFlush(display_);
}

bool XWindows::frameBounds(HWND handle, RECT& bounds)
{
    auto* state = find(handle);
    if (!state || !state->mapped) {
        return false;
    }
    RECT client = clientOnScreen(state->window);
    auto extents = cardinals(display_, state->window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 4);
    if (extents && extents->size() == 4) {
        client.left -= (*extents)[0];
        client.right += (*extents)[1];
        client.top -= (*extents)[2];
        client.bottom += (*extents)[3];
    }
    bounds = client;
    return true;
}

RECT XWindows::clientOnScreen(XWin window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0;
    int y = 0;
    XWin child = 0;
    XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child);
    return rectOf(x, y, attributes.width, attributes.height);
}

std::optional<long> XWindows::wmState(XWin window)
{
    Atom property = atom("WM_STATE");
    auto values = cardinals(display_, window, property, property, 2);
    if (!values || values->empty()) {
        return std::nullopt;
    }
    return values->front();
}

bool XWindows::onEvent(XEvent& event)
{
    switch (event.type) {
    case ConfigureNotify:
        if (auto* state = find(event.xconfigure.window)) {
            onConfigure(*state);
        }
        return false;
    case PropertyNotify:
        if (event.xproperty.window == root_ && event.xproperty.atom == atom("_NET_ACTIVE_WINDOW")) {
            onActiveWindow();
        } else if (auto* state = find(event.xproperty.window); state && event.xproperty.atom == atom("WM_STATE")) {
            onWmState(*state);
        }
        return false;
    case ClientMessage:
        if (auto* state = find(event.xclient.window);
            state && event.xclient.message_type == atom("WM_PROTOCOLS")
            && static_cast<Atom>(event.xclient.data.l[0]) == atom("WM_DELETE_WINDOW")) {
            // The window manager's close button, as the system's close button.
            SendMessageW(state->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        return false;
    case FocusIn:
        if (auto* state = find(event.xfocus.window); state && state->pageTaken) {
            XErrorTrap trap;
            XSetInputFocus(display_, state->page, RevertToParent, CurrentTime);
        }
        return false;
    default:
        return false;
    }
}

// The window manager moved or sized the window: the model learns it after the fact, with the
// messages a move by the person brings. A correction by the window procedure (keeping the window
// on the screen, holding a docked window) goes back to the screen.
void XWindows::onConfigure(XState& state)
{
    auto window = WindowTable::instance().find(state.handle);
    if (!window || (window->style & WS_MINIMIZE) || !state.mapped) {
        return;
    }
    RECT client = clientOnScreen(state.window);
    if (sameRect(client, state.client)) {
        return;
    }
    state.client = client;
    placePage(state);
    RECT outer = outerFromClient(*window, client);
    fromDesktop_ = true;
    SetWindowPos(state.handle, nullptr, outer.left, outer.top, width(outer), height(outer),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    fromDesktop_ = false;
    if (auto* again = find(state.handle)) {
        apply(*again);
        XFlush(display_);
    }
}

void XWindows::onWmState(XState& state)
{
    auto value = wmState(state.window);
    if (!value) {
        return;
    }
    bool iconic = *value == IconicState;
    if (iconic == state.iconic || !state.mapped) {
        return;
    }
    state.iconic = iconic;
    HWND handle = state.handle;
    fromDesktop_ = true;
    ShowWindow(handle, iconic ? SW_MINIMIZE : SW_RESTORE);
    fromDesktop_ = false;
    if (auto* again = find(handle)) {
        apply(*again);
        XFlush(display_);
    }
}

void XWindows::onActiveWindow()
{
    auto values = cardinals(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 1);
    XWin active = values && !values->empty() ? static_cast<XWin>(values->front()) : 0;
    auto* state = active ? find(active) : nullptr;
    HWND handle = state ? state->handle : nullptr;
    // The window manager's word holds: after a request of ours it may name the earlier window for
    // a moment, and then ours.
    if (GetForegroundWindow() != handle) {
        fromDesktop_ = true;
        activateWindow(handle);
        fromDesktop_ = false;
    }
    // A full-screen program in front: the bars step back, as the system tells them.
    bool fullScreen = false;
    if (active && !state) {
        XErrorTrap trap;
        auto states = cardinals(display_, active, atom("_NET_WM_STATE"), XA_ATOM, 32);
        fullScreen = states && std::ranges::count(*states, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN"))) > 0;
    }
    if (fullScreen != fullScreenShown_) {
        fullScreenShown_ = fullScreen;
        std::vector<AppBarRecord> bars;
        {
            auto& desktop = Desktop::instance();
            std::lock_guard lock(desktop.mutex);
            bars = desktop.appBars;
        }
        for (const auto& bar : bars) {
            notifyWindow(bar.window, bar.callbackMessage, ABN_FULLSCREENAPP, fullScreen);
        }
    }
}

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
        XReparentWindow(display_, state->page, state->window, state->pageBounds.left, state->pageBounds.top);
        XMapWindow(display_, state->page);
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
    XMoveResizeWindow(display_, state.page, state.pageBounds.left, state.pageBounds.top,
                      static_cast<unsigned>(width(state.pageBounds)), static_cast<unsigned>(height(state.pageBounds)));
}

void XWindows::focusPage(HWND parent)
{
    auto* state = find(parent);
    if (state && state->pageTaken && state->mapped && !state->iconic) {
        XErrorTrap trap;
        XSetInputFocus(display_, state->page, RevertToParent, CurrentTime);
        XFlush(display_);
    }
}

bool xDesktopActive()
{
    if (!gtkReady()) {
        return false;
    }
    XScreen::get();
    return XWindows::get() != nullptr;
}

void xWindowCreated(HWND window)
{
    if (xDesktopActive()) {
        XWindows::get()->created(window);
    }
}

void xWindowChanged(HWND window)
{
    if (auto* windows = XWindows::get()) {
        windows->changed(window);
    }
}

void xWindowActivated(HWND window)
{
    if (auto* windows = XWindows::get()) {
        windows->activated(window);
    }
}

void xWindowDestroyed(HWND window)
{
    if (auto* windows = XWindows::get()) {
        windows->destroyed(window);
    }
}

void xAppBarsChanged()
{
    if (auto* windows = XWindows::get()) {
        windows->appBarsChanged();
    }
}

bool xFrameBounds(HWND window, RECT& bounds)
{
    auto* windows = XWindows::get();
    return windows && windows->frameBounds(window, bounds);
}

void xEmbedPage(HWND parent, const std::string& windowClass, const RECT& bounds)
{
    if (auto* windows = XWindows::get()) {
        windows->embedPage(parent, windowClass, bounds);
    }
}

void xSetPageBounds(HWND parent, const RECT& bounds)
{
    if (auto* windows = XWindows::get()) {
        windows->setPageBounds(parent, bounds);
    }
}

void xFocusPage(HWND parent)
{
    if (auto* windows = XWindows::get()) {
        windows->focusPage(parent);
    }
}

} // namespace winapi::detail
