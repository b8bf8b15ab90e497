#include "winapi/src/x11/gtk/gtk_owner.h"

#include <algorithm>

#include "winapi/desktop.h"
#include "winapi/src/window_table.h"
#include "winapi/src/x11/gtk/gtk_user_action.h"
#include "winapi/src/x11/windows/x_asked_for.h"
#include "winapi/src/x11/windows/x_attention.h"
#include "winapi/src/x11/windows/x_desktop.h"
#include "winapi/src/x11/windows/x_window_manager_sync.h"
#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace winapi::detail {

void belongToOwner(GtkWidget* window, HWND owner)
{
    auto ownerWindow = owner ? WindowTable::instance().find(owner) : nullptr;
    unsigned long ownerX = ownerWindow ? xWindowOf(owner) : 0;
    if (!ownerX) {
        gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
        return;
    }
    gtk_widget_realize(window);
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    XSetTransientForHint(xDisplay(), gdk_x11_window_get_xid(gdkWindow), ownerX);
    // A hint for the window manager only: GTK's own modality would hold back the tray's menu.
    gdk_window_set_modal_hint(gdkWindow, TRUE);
    RECT rect{};
    GetWindowRect(owner, &rect);
    if (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TOPMOST) {
        gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    }
    GtkRequisition size{};
    gtk_widget_get_preferred_size(window, nullptr, &size);
    int x = (rect.left + rect.right - size.width) / 2;
    int y = (rect.top + rect.bottom - size.height) / 2;
    gtk_window_move(GTK_WINDOW(window), std::max(0, x), std::max(0, y));
}

namespace {

unsigned long xWindowOfWidget(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    return window ? gdk_x11_window_get_xid(window) : 0;
}

// A user time of 0, and no keyboard at all until the window manager has handled the map; then
// attention (see gtk_owner.h).
void presentUnasked(GtkWidget* window)
{
    GtkWindow* gtkWindow = GTK_WINDOW(window);
    gtk_window_set_focus_on_map(gtkWindow, FALSE);
    gtk_window_set_accept_focus(gtkWindow, FALSE);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget* focused, GdkEvent*, gpointer) -> gboolean {
                         if (gtk_window_get_urgency_hint(GTK_WINDOW(focused))) {
                             gtk_window_set_urgency_hint(GTK_WINDOW(focused), FALSE);
                             attentionGiven(xWindowOfWidget(focused));
                         }
                         return FALSE;
                     }),
                     nullptr);
    gtk_widget_show(window);
    // Kept until then, even when the window is destroyed meanwhile.
    g_object_ref(window);
    XWindowManagerSync::get()->after([window] {
        if (gtk_widget_get_mapped(window)) {
            gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
            gtk_window_set_urgency_hint(GTK_WINDOW(window), TRUE);
            askForAttention(xWindowOfWidget(window));
        }
        g_object_unref(window);
    });
}

} // namespace

void presentWindow(GtkWidget* window)
{
    auto action = userActionTime();
    if (!action) {
        if (personAskedFor(ShownWindow::dialog)) {
            gtk_window_present(GTK_WINDOW(window));
        } else {
            presentUnasked(window);
        }
        return;
    }
    // The window manager has the window once it is mapped: the activation is asked for then, once.
    auto* time = new guint32(*action);
    g_signal_connect_data(window, "map-event", G_CALLBACK(+[](GtkWidget* mapped, GdkEvent*, gpointer data) -> gboolean {
                              auto* asked = static_cast<guint32*>(data);
                              if (*asked != 0) {
                                  gtk_window_present_with_time(GTK_WINDOW(mapped), *asked);
                                  *asked = 0;
                              }
                              return FALSE;
                          }),
                          time, [](gpointer data, GClosure*) { delete static_cast<guint32*>(data); }, GConnectFlags{});
    gtk_window_present_with_time(GTK_WINDOW(window), *action);
}

void destroyAtOnce(GtkWidget* window)
{
    gtk_widget_destroy(window);
    // GDK only queues the requests; the thread's loop would send them when it next waits.
    gdk_display_sync(gdk_display_get_default());
}

} // namespace winapi::detail
