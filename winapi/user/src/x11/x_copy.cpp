#include "winapi/src/x11/x_copy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string_view>

// The stand-in's headers before GLib's, whose TRUE and FALSE are macros.
#include "winapi/src/utf.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/src/x11/x_input.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <gtk/gtk.h>

namespace winapi::detail {

namespace {

// How long the highlighted text's owner has to answer; later, nothing is copied and no key sent.
constexpr guint selectionAnswerMs = 1000;

struct CopyRequest {
    std::vector<KEYBDINPUT> keys;
    std::function<void(std::u16string)> copied;
    bool settled = false;
    guint deadline = 0;
};

std::string lowered(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Terminals by the class or name of their window.
bool isTerminalClass(const std::string& name)
{
    static constexpr std::array<std::string_view, 12> terminals{
        "term", "konsole", "kitty", "alacritty", "rxvt", "tilix", "guake", "yakuake", "tilda", "foot", "sakura", "st-256color"};
    auto text = lowered(name);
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

void settle(CopyRequest& request, const gchar* text)
{
    request.settled = true;
    if (request.deadline) {
        g_source_remove(request.deadline);
        request.deadline = 0;
    }
    std::string_view highlighted = text ? text : "";
    if (highlighted.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        request.copied(toUtf16(highlighted));
        return;
    }
    if (terminalInFront()) {
        return;
    }
    for (const auto& key : request.keys) {
        xSendKey(key);
    }
}

} // namespace

bool isCopyKeystroke(const std::vector<KEYBDINPUT>& keys)
{
    bool control = xKeyDown(VK_CONTROL);
    bool shift = xKeyDown(VK_SHIFT);
    bool alt = xKeyDown(VK_MENU);
    for (const auto& key : keys) {
        bool down = !(key.dwFlags & KEYEVENTF_KEYUP);
        switch (key.wVk) {
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            control = down;
            break;
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            shift = down;
            break;
        case VK_MENU:
        case VK_LMENU:
        case VK_RMENU:
            alt = down;
            break;
        case 'C':
            if (down) {
                return control && !shift && !alt;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

void copyHighlightedText(std::vector<KEYBDINPUT> keys, std::function<void(std::u16string)> copied)
{
    auto request = std::make_shared<CopyRequest>(CopyRequest{std::move(keys), std::move(copied)});
    // GTK answers even after the deadline (its own time-out); the holders live until then.
    request->deadline = g_timeout_add_full(
        G_PRIORITY_DEFAULT, selectionAnswerMs,
        [](gpointer data) -> gboolean {
            auto& request = **static_cast<std::shared_ptr<CopyRequest>*>(data);
            request.deadline = 0;
            request.settled = true;
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<CopyRequest>(request),
        [](gpointer data) { delete static_cast<std::shared_ptr<CopyRequest>*>(data); });
    gtk_clipboard_request_text(
        gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_PRIMARY),
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<std::shared_ptr<CopyRequest>> owned(static_cast<std::shared_ptr<CopyRequest>*>(data));
            if (!(*owned)->settled) {
                settle(**owned, text);
            }
        },
        new std::shared_ptr<CopyRequest>(request));
}

bool terminalInFront()
{
    Display* display = xDisplay();
    if (!display) {
        return false;
    }
    XErrorTrap trap;
    if (::Window active = activeWindow(display)) {
        return windowIsTerminal(display, active);
    }
    // Without a window manager's word: the focused window, or the nearest of its ancestors that
    // has a class.
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    while (focus && focus != PointerRoot && focus != DefaultRootWindow(display)) {
        XClassHint hint{};
        if (XGetClassHint(display, focus, &hint)) {
            XFree(hint.res_name);
            XFree(hint.res_class);
            return windowIsTerminal(display, focus);
        }
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, focus, &root, &parent, &children, &count)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        focus = parent;
    }
    return false;
}

} // namespace winapi::detail
