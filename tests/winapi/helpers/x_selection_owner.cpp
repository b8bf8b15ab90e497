// Another program on the virtual display for the clipboard tests: it shows the word "hund " and
// answers Ctrl+C as its argument says.
//   word     the word is selected (until a click takes the selection away); Ctrl+C copies it
//            (the text field's own copy command)
//   blank    only the space after it is selected (highlighted, but no text to look up)
//   nothing  nothing is selected; Ctrl+C changes nothing
//   image    Ctrl+C puts an image on the clipboard
//   silent   Ctrl+C takes the clipboard but never answers a request for its contents
//   inside   the word is offered as PRIMARY by the program's own window, as editors such as Emacs
//            offer their highlight (until another program takes the selection); Ctrl+C copies
//            nothing; SIGUSR1 has the window take the selection again, as a busy editor answers
//            a click late, and prints "retaken"
// Prints "ready" once its window has the focus, "ctrl+c" after each Ctrl+C it saw, "key: " and
// the chord for a C with other modifiers or none, "text: " and the field's text when it changes,
// and "mark" for F12 (all keys before it have been handled).
#include "x11_names.h"
#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string mode;
Display* silentConnection = nullptr;

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer)
{
    if (event->keyval == GDK_KEY_F12) {
        std::printf("mark\n");
        std::fflush(stdout);
        return TRUE;
    }
    if (event->keyval != GDK_KEY_c && event->keyval != GDK_KEY_C) {
        return FALSE;
    }
    constexpr guint others = GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK | GDK_HYPER_MASK;
    bool copy = (event->state & GDK_CONTROL_MASK) && !(event->state & others);
    if (!copy) {
        std::printf("key: %s%s%s%sc\n", event->state & GDK_CONTROL_MASK ? "ctrl+" : "", event->state & GDK_MOD1_MASK ? "alt+" : "",
                    event->state & GDK_SHIFT_MASK ? "shift+" : "", event->state & GDK_SUPER_MASK ? "super+" : "");
        std::fflush(stdout);
        return FALSE;
    }
    gboolean handled = FALSE;
    if (mode == "image") {
        GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 4, 4);
        gdk_pixbuf_fill(image, 0x336699ff);
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), image);
        g_object_unref(image);
        handled = TRUE;
    } else if (mode == "silent") {
        // A second connection that owns the selection and never reads a request.
        silentConnection = XOpenDisplay(nullptr);
        Window owner = XCreateSimpleWindow(silentConnection, DefaultRootWindow(silentConnection), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(silentConnection, XInternAtom(silentConnection, "CLIPBOARD", False), owner, CurrentTime);
        XSync(silentConnection, False);
        handled = TRUE;
    }
    if (handled) {
        std::printf("ctrl+c\n");
        std::fflush(stdout);
    }
    return handled;
}

void afterCopy(GtkEntry*, gpointer)
{
    std::printf("ctrl+c\n");
    std::fflush(stdout);
}

void onChanged(GtkEditable* entry, gpointer)
{
    std::printf("text: %s\n", gtk_entry_get_text(GTK_ENTRY(entry)));
    std::fflush(stdout);
}

void offerWord(GtkWidget*, GtkSelectionData* data, guint, guint, gpointer)
{
    gtk_selection_data_set_text(data, "hund", -1);
}

// Straight through Xlib: GTK skips telling the server when the window owns the selection already.
gboolean retake(gpointer window)
{
    GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
    Display* display = GDK_WINDOW_XDISPLAY(own);
    XSetSelectionOwner(display, XA_PRIMARY, GDK_WINDOW_XID(own), CurrentTime);
    XSync(display, False);
    std::printf("retaken\n");
    std::fflush(stdout);
    return G_SOURCE_CONTINUE;
}

// The selection is made when the window first has the focus; later only the person's clicks
// change it (the focus also comes back after each grab of a hot key).
gboolean onFocus(GtkWidget* window, GdkEvent*, gpointer entry)
{
    static bool told = false;
    if (told) {
        return FALSE;
    }
    if (mode == "word") {
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, 4);
    } else if (mode == "blank") {
        gtk_editable_select_region(GTK_EDITABLE(entry), 4, 5);
    } else if (mode == "inside") {
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);
        gtk_selection_add_target(window, GDK_SELECTION_PRIMARY, gdk_atom_intern_static_string("UTF8_STRING"), 0);
        g_signal_connect(window, "selection-get", G_CALLBACK(offerWord), nullptr);
        gtk_selection_owner_set(window, GDK_SELECTION_PRIMARY, GDK_CURRENT_TIME);
        g_unix_signal_add(SIGUSR1, retake, window);
    } else {
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);
    }
    told = true;
    std::printf("ready\n");
    std::fflush(stdout);
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    mode = argc > 1 ? argv[1] : "word";
    gtk_init(&argc, &argv);
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ("Selection owner " + mode).c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 60);
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), "hund ");
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect_after(entry, "copy-clipboard", G_CALLBACK(afterCopy), nullptr);
    g_signal_connect(entry, "changed", G_CALLBACK(onChanged), nullptr);
    g_signal_connect_after(window, "focus-in-event", G_CALLBACK(onFocus), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
