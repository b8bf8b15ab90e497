#include "winapi/src/x11/look_up/x_copy.h"

#include <memory>
#include <string_view>

// The stand-in's headers before GLib's, whose TRUE and FALSE are macros.
#include "winapi/src/utf.h"
#include "winapi/src/x11/look_up/x_front.h"
#include "winapi/src/x11/look_up/x_highlight.h"
#include "winapi/src/x11/input/x_input.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <gtk/gtk.h>

namespace winapi::detail {

namespace {

// How long the program has to answer with its highlighted text: most of the two seconds the
// look-up waits (a busy terminal can take over one), but ending before them, so that a late
// answer never fills the clipboard of a look-up already given up, nor serves a later one.
constexpr guint selectionAnswerMs = 1800;

struct CopyRequest {
    std::function<void(std::u16string)> copied;
    ::Window owner = 0;
    bool settled = false;
    guint deadline = 0;
};

void settle(CopyRequest& request, const gchar* text)
{
    request.settled = true;
    if (request.deadline) {
        g_source_remove(request.deadline);
        request.deadline = 0;
    }
    std::string_view highlighted = text ? text : "";
    // The selection changed hands or was clicked away meanwhile: the text is no longer the one
    // highlighted.
    if (highlightOwner() == request.owner && highlighted.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        request.copied(toUtf16(highlighted));
    }
}

bool isControl(WORD key)
{
    return key == VK_CONTROL || key == VK_LCONTROL || key == VK_RCONTROL;
}

bool isShiftOrAlt(WORD key)
{
    return key == VK_SHIFT || key == VK_LSHIFT || key == VK_RSHIFT || key == VK_MENU || key == VK_LMENU || key == VK_RMENU;
}

} // namespace

bool isCopyKeystroke(const std::vector<KEYBDINPUT>& keys)
{
    bool pressesC = false;
    for (const auto& key : keys) {
        bool down = !(key.dwFlags & KEYEVENTF_KEYUP);
        if (key.wVk == 'C') {
            pressesC = pressesC || down;
        } else if (isShiftOrAlt(key.wVk) && down) {
            return false;
        } else if (!isControl(key.wVk) && !isShiftOrAlt(key.wVk)) {
            return false;
        }
    }
    return pressesC;
}

void copyHighlightedText(std::function<void(std::u16string)> copied)
{
    // Decided as the keys would go out: the program in front may have changed since the hot key.
    if (!ctrlCMayNotCopy()) {
        xSendCopyKeystroke();
        return;
    }
    ::Window owner = highlightOwner();
    if (!owner || !selectionOfWindow(owner, frontWindow())) {
        return;
    }
    auto request = std::make_shared<CopyRequest>(CopyRequest{std::move(copied), owner});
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

} // namespace winapi::detail
