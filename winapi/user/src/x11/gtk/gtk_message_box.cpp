#include "winapi/src/x11/gtk/gtk_message_box.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "winapi/message_box.h"
#include "winapi/src/modal_loop.h"
#include "winapi/src/x11/gtk/gtk_owner.h"
#include "winapi/src/utf.h"

namespace winapi::detail {

namespace {

constexpr UINT iconMask = 0xF0;
constexpr UINT iconError = 0x10;
constexpr UINT iconQuestion = 0x20;

GtkMessageType messageType(UINT type)
{
    switch (type & iconMask) {
    case iconError:
        return GTK_MESSAGE_ERROR;
    case iconQuestion:
        return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING:
        return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

} // namespace

int showGtkMessageBox(const MessageBoxRequest& request)
{
    std::u16string text = request.text;
    std::erase(text, u'\r');
    GtkWidget* box = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, messageType(request.type), GTK_BUTTONS_OK,
                                            "%s", toUtf8(text).c_str());
    // GTK may destroy the box itself (the close command); the reference keeps it until the end.
    g_object_ref(box);
    gtk_window_set_title(GTK_WINDOW(box), toUtf8(request.caption).c_str());
    // In front of other programs' windows, as a message box that asks for attention.
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
    // One without an owner is a window of its own in the taskbar, where it asks for attention.
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(box), request.owner != nullptr);
    bool answered = false;
    // OK, Enter, Esc and the close box all answer a box that has only OK.
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer data) {
                         *static_cast<bool*>(data) = true;
                     }),
                     &answered);
    // Its parts first, so that it is placed at its full size; then the box itself.
    gtk_container_foreach(GTK_CONTAINER(box), [](GtkWidget* part, gpointer) { gtk_widget_show_all(part); }, nullptr);
    belongToOwner(box, request.owner);
    presentWindow(box);
    runModalLoop([&] { return answered; });
    destroyAtOnce(box);
    g_object_unref(box);
    return IDOK;
}

} // namespace winapi::detail
