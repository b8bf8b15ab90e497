// Another program on the virtual display for the clipboard tests: it shows the word "hund" and
// answers Ctrl+C as its argument says.
//   word     the word is selected; Ctrl+C copies it (the text field's own copy command)
//   nothing  nothing is selected; Ctrl+C changes nothing
//   image    Ctrl+C puts an image on the clipboard
//   silent   Ctrl+C takes the clipboard but never answers a request for its contents
// Prints "ready" once its window has the focus and "ctrl+c" after each Ctrl+C it saw.
#include "x11_names.h"
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string mode;
Display* silentConnection = nullptr;

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer)
{
    bool copy = (event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_C);
    if (!copy) {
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

gboolean onFocus(GtkWidget* window, GdkEvent*, gpointer entry)
{
    if (mode == "word") {
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    } else {
        gtk_editable_select_region(GTK_EDITABLE(entry), 0, 0);
    }
    static bool told = false;
    if (!told) {
        told = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    (void)window;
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
    gtk_entry_set_text(GTK_ENTRY(entry), "hund");
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), nullptr);
    g_signal_connect_after(entry, "copy-clipboard", G_CALLBACK(afterCopy), nullptr);
    g_signal_connect_after(window, "focus-in-event", G_CALLBACK(onFocus), entry);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
