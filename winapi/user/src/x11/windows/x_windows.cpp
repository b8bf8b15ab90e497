/*
 * Mirrors each of this program's shown top-level windows as a plain X window of its own, so the
 * window manager frames, places, stacks and iconifies it like any other application window.
 * `created` makes the X window and sets its fixed properties, and `changed` pushes the model's
 * current state through `apply`. `apply` runs, in order, the frame hints, the geometry, the
 * disabled shield, mapping and iconifying, keep-above and the strut. `states_` maps each handle to
 * its `XState`, which remembers what was last sent so that unchanged values cost no X traffic.
 * Model fields that can change are read under the desktop mutex, and `destroyed` releases the X
 * resources and drops the state.
 */
#include "winapi/src/x11/windows/x_windows.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "winapi/dialog.h"
#include "winapi/src/menu_driver.h"
#include "winapi/src/x11/docking/x_person_input.h"
#include "winapi/src/x11/windows/x_asked_for.h"
#include "winapi/src/x11/windows/x_screen.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <glib.h>

namespace winapi::detail {

namespace x11 {

RECT rectOf(LONG x, LONG y, LONG width, LONG height)
{
    // Origin plus size: (10, 20, 100, 50) gives {10, 20, 110, 70}.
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
    // Insets the outer rectangle by the style's frame; the max keeps the result empty rather than
    // inverted when the frame is wider than the window: outer {0,0,10,10} with 8 on every side
    // gives {8,8,8,8}.
    auto frame = frameOf(window.style, window.dpi);
    return RECT{outer.left + frame.left, outer.top + frame.top, std::max(outer.left + frame.left, outer.right - frame.right),
                std::max(outer.top + frame.top, outer.bottom - frame.bottom)};
}

RECT outerFromClient(const Window& window, const RECT& client)
{
    auto frame = frameOf(window.style, window.dpi);
    // The inverse, without clamping: for a client area that was not clamped,
    // outerFromClient(clientFromOuter(r)) gives r back.
    return RECT{client.left - frame.left, client.top - frame.top, client.right + frame.right, client.bottom + frame.bottom};
}

// Reads up to `count` 32-bit items of one type; nullopt when the request fails, the property is
// absent, or its type or format differs.
std::optional<std::vector<long>> cardinals(Display* display, XWin window, XAtom property, XAtom type, long count)
{
    ::Atom actualType = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, count, False, type, &actualType, &format, &items, &after,
                           &data) != Success) {
        return std::nullopt;
    }
    std::optional<std::vector<long>> values;
    // Xlib hands format-32 items back as C longs whatever the platform's width, so the buffer is
    // read as longs.
    if (data && format == 32 && actualType == type) {
        auto* longs = reinterpret_cast<long*>(data);
        values.emplace(longs, longs + items);
    }
    // Freed on every path where Xlib returned data, including a type mismatch.
    if (data) {
        XFree(data);
    }
    return values;
}

// The class part of WM_CLASS, or empty when the window has no hint; both returned strings are
// freed.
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

} // namespace x11

namespace {

// Top-level windows of this program that the screen shows. Dialogs ("#32770") are not among
// them: GTK draws those from their templates (gtk_dialog_view.h).
bool mirrored(const Window& window)
{
    // The class name is folded before the comparison, so the spelling's case does not matter.
    bool dialog = window.windowClass && foldClassName(window.windowClass->name) == u"#32770";
    return isTopLevel(window) && !window.otherProgram && !window.messageOnly && !window.isRemote() && !dialog;
}

// UTF-16 to UTF-8; a well-formed surrogate pair becomes one code point, a lone half becomes
// U+FFFD. Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
// bytes.
std::vector<unsigned char> utf8(const std::u16string& text)
{
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The pre-increment consumes the low half, so the loop does not see it again.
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

} // namespace

using namespace x11;

XWindows* XWindows::get()
{
    // Null until GTK is ready; afterwards one instance, made on the first call and never deleted.
    if (!gtkReady()) {
        return nullptr;
    }
    static XWindows* windows = new XWindows;
    return windows;
}

XWindows::XWindows() : display_(xDisplay()), root_(DefaultRootWindow(display_))
{
    XWindowAttributes attributes{};
    // XSelectInput replaces this client's mask on the root, so the current one is read first and
    // PropertyChangeMask added to it, keeping what was already selected.
    XGetWindowAttributes(display_, root_, &attributes);
    XSelectInput(display_, root_, attributes.your_event_mask | PropertyChangeMask);
    if (auto* input = XPersonInput::get()) {
        input->watchPresses();
    }
    addXEventFilter([this](XEvent& event) { return onEvent(event); });
    notePersonsFront();
}

XAtom XWindows::atom(const char* name)
{
    return XInternAtom(display_, name, False);
}

XState* XWindows::find(HWND handle)
{
    // A map lookup; the X-window and frame lookups below are linear scans over every state.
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

XState* XWindows::findByFrame(XWin frame)
{
    for (auto& [handle, state] : states_) {
        // A frame of 0 never matches, so states without a known frame are not returned for 0.
        if (state.frame == frame && frame != 0) {
            return &state;
        }
    }
    return nullptr;
}

void XWindows::created(HWND handle)
{
    auto window = WindowTable::instance().find(handle);
    // Only mirrored windows, and only once per handle.
    if (!window || !mirrored(*window) || find(handle)) {
        return;
    }
    RECT client = clientFromOuter(*window, window->rect);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    attributes.event_mask = StructureNotifyMask | PropertyChangeMask | FocusChangeMask | EnterWindowMask | LeaveWindowMask;
    // Placed at the client area; X rejects a zero width or height, so each is at least 1.
    XWin x = XCreateWindow(display_, root_, client.left, client.top, std::max<LONG>(1, width(client)),
                           std::max<LONG>(1, height(client)), 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWBackPixel | CWEventMask, &attributes);
    // The state exists only after the X window does, so every stored state has a window.
    auto& state = states_[handle];
    state.window = x;
    state.handle = handle;
    state.client = client;
    setProperties(state, *window);
    XFlush(display_);
}

void XWindows::setProperties(XState& state, const Window& window)
{
    // The same UTF-8 bytes go into both the EWMH name and the older WM_NAME.
    auto title = utf8(window.title);
    XChangeProperty(display_, state.window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace, title.data(),
                    static_cast<int>(title.size()));
    XChangeProperty(display_, state.window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, title.data(),
                    static_cast<int>(title.size()));
    auto className = utf8(window.windowClass ? window.windowClass->name : u"");
    // Instance name is the program's short name, class name the window class's; the local strings
    // keep the buffers alive until XSetClassHint copies them out.
    std::string name = program_invocation_short_name;
    std::string classText(className.begin(), className.end());
    XClassHint hint{name.data(), classText.data()};
    XSetClassHint(display_, state.window, &hint);
    // The window manager asks the window to take the focus rather than giving it itself (see
    // onTakeFocus).
    std::array<Atom, 2> protocols{atom("WM_DELETE_WINDOW"), atom("WM_TAKE_FOCUS")};
    XSetWMProtocols(display_, state.window, protocols.data(), static_cast<int>(protocols.size()));
    // A long, because format-32 property data is passed as an array of C longs.
    long pid = getpid();
    XChangeProperty(display_, state.window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);

    applyFrame(state, window);

    // The class's icon, every size, as _NET_WM_ICON wants it: width, height, ARGB rows.
    const resources::IconGroup* icon =
        window.windowClass && window.windowClass->icon ? iconGroupOf(window.windowClass->icon) : nullptr;
    // Each image adds its size twice and then its pixels: a 16 and a 32 pixel image give 2 + 256 +
    // 2 + 1024 = 1284 longs.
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
    // Ignored while fromDesktop_ is set; otherwise only windows with a state are pushed to X and
    // flushed.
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
    // The hints go out before the move and the map, so the window manager, handling requests in
    // order, has them by then.
    applyFrame(state, *window);
    applyGeometry(state, *window);
    applyEnabled(state, *window);
    applyShow(state, *window);
    applyAbove(state, window->exStyle & WS_EX_TOPMOST);
    applyStrut(state);
}

// The frame the style draws and what the person may do with the window, as the window manager's
// hints say them: Motif's decorations and functions, and the size hints. A window that can be
// sized keeps the minimum size its procedure asks for; one that cannot (a caption and sizing
// border removed, as for a strip along a screen edge) may be as small as the program makes it. A
// docked window is not moved by the window manager, and keeps its height.
void XWindows::applyFrame(XState& state, const Window& window)
{
    constexpr DWORD frameStyles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    XState::FrameHints wanted;
    {
        // Style, dpi and rectangle are read together under the desktop mutex so the three agree.
        std::lock_guard lock(Desktop::instance().mutex);
        wanted.style = window.style & frameStyles;
        wanted.dpi = window.dpi;
        wanted.dockedHeight = height(clientFromOuter(window, window.rect));
    }
    auto bar = dockedBar(state.handle);
    wanted.docked = bar.has_value();
    if (!wanted.docked) {
        wanted.dockedHeight = 0;
    } else {
        auto frame = frameOf(window.style, window.dpi);
        // The bar's widest strip less the horizontal frame, at least 1; it becomes the maximum
        // width below.
        wanted.dockedWidest = std::max<LONG>(1, widestStrip(*bar) - frame.left - frame.right);
    }
    // Identical hints send nothing; the first call always sends, since frameHints starts empty.
    if (state.frameHints == wanted) {
        return;
    }
    constexpr DWORD drawnStyles = WS_CAPTION | WS_THICKFRAME;
    // Only a mapped window that already had hints and whose caption or sizing border changes gets
    // reframing set.
    if (state.mapped && state.frameHints && (state.frameHints->style & drawnStyles) != (wanted.style & drawnStyles)) {
        state.reframing = 3;
    }
    state.frameHints = wanted;

    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
    constexpr long hintFunctions = 1;
    constexpr long hintDecorations = 2;
    constexpr long canResize = 2;
    constexpr long canMove = 4;
    constexpr long canMinimize = 8;
    constexpr long canMaximize = 16;
    constexpr long canClose = 32;
    constexpr long border = 2;
    constexpr long resizeHandle = 4;
    constexpr long title = 8;
    constexpr long menu = 16;
    constexpr long minimizeButton = 32;
    constexpr long maximizeButton = 64;
    DWORD style = wanted.style;
    bool sizable = style & WS_THICKFRAME;
    long functions = canClose;
    functions |= sizable ? canResize : 0L;
    functions |= wanted.docked ? 0L : canMove;
    functions |= (style & WS_MINIMIZEBOX) ? canMinimize : 0L;
    functions |= (style & WS_MAXIMIZEBOX) ? canMaximize : 0L;
    long decorations = 0;
    // WS_CAPTION is two bits (border and dialog frame), so only both give a title bar; one of
    // them, or a sizing border alone, gives a plain border.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        decorations = border | title;
        decorations |= (style & WS_SYSMENU) ? menu : 0L;
        decorations |= (style & WS_MINIMIZEBOX) ? minimizeButton : 0L;
        decorations |= (style & WS_MAXIMIZEBOX) ? maximizeButton : 0L;
    } else if (style & (WS_CAPTION | WS_THICKFRAME)) {
        decorations = border;
    }
    // A resize handle only on a window that has some decoration at all.
    decorations |= sizable && decorations ? resizeHandle : 0L;
    std::array<long, 5> motif{hintFunctions | hintDecorations, functions, decorations, 0, 0};
    XAtom motifHints = atom("_MOTIF_WM_HINTS");
    XChangeProperty(display_, state.window, motifHints, motifHints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(motif.data()), static_cast<int>(motif.size()));

    // Sizes without the frame; positions are the client area's own (static gravity), so that the
    // model's rectangle maps one to one.
    XSizeHints* hints = XAllocSizeHints();
    // Static gravity: the position given is the client area's, not the frame's.
    hints->flags = PMinSize | PWinGravity | PPosition | PSize;
    hints->win_gravity = StaticGravity;
    hints->min_width = 1;
    hints->min_height = 1;
    if (sizable) {
        auto info = defaultMinMaxInfo(window);
        // The procedure may raise the defaults; the track size is outer, so the frame is taken
        // off: 200 by 100 with a frame of 8, 31, 8, 8 gives 184 by 61.
        callWindowProc(window.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        auto frame = frameOf(window.style, window.dpi);
        hints->min_width = std::max<int>(1, info.ptMinTrackSize.x - frame.left - frame.right);
        hints->min_height = std::max<int>(1, info.ptMinTrackSize.y - frame.top - frame.bottom);
    }
    // Docked: width between the minimum and the bar's widest strip, height fixed at the client
    // height.
    if (wanted.docked) {
        hints->flags |= PMaxSize;
        hints->max_width = std::max<int>(hints->min_width, wanted.dockedWidest);
        hints->min_height = hints->max_height = std::max<int>(1, wanted.dockedHeight);
    }
    XSetWMNormalHints(display_, state.window, hints);
    // Memory from XAllocSizeHints goes back through XFree.
    XFree(hints);
}

void XWindows::applyGeometry(XState& state, const Window& window)
{
    RECT outer{};
    {
        std::lock_guard lock(Desktop::instance().mutex);
        // While minimized the X window keeps the restored rectangle, so normalRect is used.
        outer = (window.style & WS_MINIMIZE) ? window.normalRect : window.rect;
    }
    RECT client = clientFromOuter(window, outer);
    POINT clipped{};
    auto frame = frameOf(window.style, window.dpi);
    // Only a frameless window is clipped to the screen; clipped keeps how far its top-left was
    // cut. Client {-10,0,100,50} becomes {0,0,100,50} with clipped (10, 0). A window wholly off
    // screen is left as it is.
    if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0) {
        RECT screen{0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
        RECT onScreen{std::max(client.left, screen.left), std::max(client.top, screen.top),
                      std::min(client.right, screen.right), std::min(client.bottom, screen.bottom)};
        if (onScreen.left < onScreen.right && onScreen.top < onScreen.bottom) {
            clipped = POINT{onScreen.left - client.left, onScreen.top - client.top};
            client = onScreen;
        }
    }
    // Nothing is sent when the last requested rectangle is asked for again.
    if (state.placed && sameRect(client, state.client)) {
        return;
    }
    // After two or more refusals, the rectangle that was refused is not asked for again.
    if (state.refusals >= 2 && sameRect(client, state.refused)) {
        return;
    }
    state.clipped = clipped;
    state.placed = true;
    // The move goes out before placePage runs.
    requestPlace(state, client);
    placePage(state);
}

void XWindows::applyEnabled(XState& state, const Window& window)
{
    bool disabled = false;
    {
        std::lock_guard lock(Desktop::instance().mutex);
        // Read under the mutex, as the style can change from another thread.
        disabled = window.style & WS_DISABLED;
    }
    if (!disabled) {
        if (state.shield) {
            // Enabling destroys the shield; the field goes back to 0 so a later disable makes a
            // new one.
            XDestroyWindow(display_, state.shield);
            state.shield = 0;
        }
        return;
    }
    // The shield covers the window whatever its size (X clips it), above the page.
    if (!state.shield) {
        XSetWindowAttributes attributes{};
        state.shield = XCreateWindow(display_, state.window, 0, 0, 0x7FFF, 0x7FFF, 0, 0, InputOnly, CopyFromParent, 0,
                                     &attributes);
    }
    // Raised on every disabled apply, so it stays above siblings added since.
    XMapRaised(display_, state.shield);
}

void XWindows::requestPlace(XState& state, const RECT& client)
{
    constexpr std::size_t mostPending = 64;
    state.client = client;
    // At most 64 pending places; the oldest is dropped to make room.
    if (state.pending.size() == mostPending) {
        state.pending.erase(state.pending.begin());
    }
    // NextRequest is read just before the move-resize, so the entry pairs the rectangle with that
    // request's serial.
    state.pending.push_back({client, NextRequest(display_)});
    XMoveResizeWindow(display_, state.window, client.left, client.top, std::max<LONG>(1, width(client)),
                      std::max<LONG>(1, height(client)));
}

void XWindows::applyShow(XState& state, const Window& window)
{
    // Hidden withdraws; a first show maps, already iconic when minimized; later changes iconify or
    // map again.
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
        map(state, minimized);
        state.mapped = true;
        state.iconic = minimized;
        return;
    }
    if (minimized && !state.iconic) {
        XIconifyWindow(display_, state.window, DefaultScreen(display_));
        state.iconic = true;
    } else if (!minimized && state.iconic) {
        // Mapping an iconic window asks the window manager to restore it.
        XMapWindow(display_, state.window);
        state.iconic = false;
    }
}

void XWindows::sendState(XWin window, long action, const char* property, const char* second)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_WM_STATE");
    event.xclient.format = 32;
    // EWMH actions: 0 removes, 1 adds, 2 toggles; l[3] = 1 marks the source as an application.
    event.xclient.data.l[0] = action;
    event.xclient.data.l[1] = static_cast<long>(atom(property));
    event.xclient.data.l[2] = second ? static_cast<long>(atom(second)) : 0;
    event.xclient.data.l[3] = 1;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void XWindows::applyAbove(XState& state, bool above)
{
    // Unchanged keep-above sends nothing.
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
        // The property holds only the above state, so replacing or deleting it drops nothing else
        // this code sets.
        XChangeProperty(display_, state.window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&value), 1);
    } else {
        XDeleteProperty(display_, state.window, atom("_NET_WM_STATE"));
    }
}

void XWindows::activated(HWND handle)
{
    if (fromDesktop_) {
        return;
    }
    auto* state = find(handle);
    // Not for a window that nobody asked for, which the program shows as active all the same.
    if (!state || !state->mapped || state->settling) {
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
    // With a pager's source the timestamp is CurrentTime.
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
        // A pending page search is removed first so it cannot run for a state about to be erased.
        g_source_remove(state->pageSearch);
    }
    if (state->pageTaken) {
        // X errors from the requests on the page are trapped.
        XErrorTrap trap;
        // The browser's window goes back to the screen rather than with ours.
        XUnmapWindow(display_, state->page);
        XReparentWindow(display_, state->page, root_, 0, 0);
    }
    // The shield is a child and goes with the window.
    XDestroyWindow(display_, state->window);
    XFlush(display_);
    // Erased last: `state` points into the map and is invalid afterwards.
    states_.erase(handle);
}

XWin XWindows::windowOf(HWND handle)
{
    auto* state = find(handle);
    // 0 for handles without a mirror.
    return state ? state->window : 0;
}

bool XWindows::owns(XWin window)
{
    // 0 is never owned, whatever the states hold.
    return window != 0 && find(window) != nullptr;
}

bool XWindows::frameBounds(HWND handle, RECT& bounds)
{
    auto* state = find(handle);
    auto window = WindowTable::instance().find(handle);
    // False unless the window is mirrored, mapped and still in the table.
    if (!state || !state->mapped || !window) {
        return false;
    }
    // Around the model's rectangle, as the window procedure knows it: while it answers a move by
    // the window manager, the X window is already in the new place and the model not yet.
    RECT client{};
    {
        std::lock_guard lock(Desktop::instance().mutex);
        client = clientFromOuter(*window, window->rect);
    }
    auto extents = cardinals(display_, state->window, atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 4);
    // EWMH gives left, right, top, bottom; without them the result is the client area alone.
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
    // Attributes give the size but a position relative to the parent, the frame once reparented,
    // so the origin is translated to root coordinates.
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
    // WM_STATE is typed by its own atom; its first item is the ICCCM state (0 withdrawn, 1 normal,
    // 3 iconic), and nullopt means the window manager has not set it.
    auto values = cardinals(display_, window, property, property, 2);
    if (!values || values->empty()) {
        return std::nullopt;
    }
    return values->front();
}

} // namespace winapi::detail
