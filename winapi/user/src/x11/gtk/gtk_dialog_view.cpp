#include "winapi/src/x11/gtk/gtk_dialog_view.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "winapi/dialog.h"
#include "winapi/src/event_loop.h"
#include "winapi/src/menu_driver.h"
#include "winapi/src/x11/gtk/gtk_icon.h"
#include "winapi/src/x11/gtk/gtk_owner.h"
#include "winapi/src/x11/gtk/gtk_popup_menu.h"
#include "winapi/src/utf.h"
#include "winapi/src/window_table.h"

namespace winapi::detail {

namespace {

constexpr DWORD staticTypeMask = 0x1F;

// The freedesktop names of the system's icons that templates name by ordinal.
const char* systemIconName(int ordinal)
{
    switch (ordinal) {
    case 32513:
        return "dialog-error";
    case 32514:
        return "dialog-question";
    case 32515:
        return "dialog-warning";
    case 32516:
        return "dialog-information";
    default:
        return "image-missing";
    }
}

// A dialog unit is a quarter of the font's average character width and an eighth of its
// height; with GTK's font the template keeps its proportions to the text.
struct BaseUnits {
    double x;
    double y;
};

BaseUnits baseUnits(GtkWidget* widget)
{
    PangoFontMetrics* metrics = pango_context_get_metrics(gtk_widget_get_pango_context(widget), nullptr, nullptr);
    double x = pango_font_metrics_get_approximate_char_width(metrics) / static_cast<double>(PANGO_SCALE);
    double y = (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics))
               / static_cast<double>(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    return BaseUnits{std::max(x, 4.0), std::max(y, 8.0)};
}

std::u16string withoutCarriageReturns(std::u16string_view text)
{
    std::u16string result(text);
    std::erase(result, u'\r');
    return result;
}

void appendEscaped(std::string& out, std::u16string_view text)
{
    auto utf8 = toUtf8(withoutCarriageReturns(text));
    char* escaped = g_markup_escape_text(utf8.c_str(), static_cast<gssize>(utf8.size()));
    out += escaped;
    g_free(escaped);
}

GtkWidget* makeLabel(int width, int height, double charWidth)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Wraps at the template's width instead of growing to the text's.
    int characters = std::max(1, static_cast<int>(width / charWidth));
    gtk_label_set_width_chars(GTK_LABEL(label), characters);
    gtk_label_set_max_width_chars(GTK_LABEL(label), characters);
    gtk_widget_set_size_request(label, width, height);
    return label;
}

} // namespace

std::string pangoLinkMarkup(std::u16string_view markup)
{
    std::string out;
    int index = 0;
    std::size_t at = 0;
    for (;;) {
        auto open = markup.find(u"<a", at);
        while (open != std::u16string_view::npos && open + 2 < markup.size() && markup[open + 2] != u' '
               && markup[open + 2] != u'>') {
            open = markup.find(u"<a", open + 2);
        }
        auto close = open == std::u16string_view::npos ? open : markup.find(u'>', open);
        if (close == std::u16string_view::npos) {
            appendEscaped(out, markup.substr(at));
            return out;
        }
        appendEscaped(out, markup.substr(at, open - at));
        out += "<a href=\"" + std::to_string(index++) + "\">";
        auto end = markup.find(u"</a>", close + 1);
        appendEscaped(out, markup.substr(close + 1, end == std::u16string_view::npos ? end : end - close - 1));
        out += "</a>";
        if (end == std::u16string_view::npos) {
            return out;
        }
        at = end + 4;
    }
}

GtkDialogView::GtkDialogView(HWND dialog, HWND owner, const resources::DialogTemplate& dialogTemplate)
    : dialog_(dialog)
{
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    title_ = windowText(dialog);
    gtk_window_set_title(GTK_WINDOW(window_), toUtf8(title_).c_str());

    auto units = baseUnits(window_);
    charWidth_ = units.x;
    auto across = [&](short value) { return static_cast<int>(std::lround(value * units.x / 4)); };
    auto down = [&](short value) { return static_cast<int>(std::lround(value * units.y / 8)); };
    fixed_ = gtk_fixed_new();
    width_ = across(dialogTemplate.width);
    height_ = down(dialogTemplate.height);
    gtk_widget_set_size_request(fixed_, width_, height_);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);

    auto handles = dialogControls(dialog);
    std::size_t count = std::min(handles.size(), dialogTemplate.items.size());
    controls_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& item = dialogTemplate.items[i];
        auto className = foldClassName(item.className ? item.className : u"");
        Kind kind = Kind::Other;
        if (className == u"static") {
            kind = (item.style & staticTypeMask) == SS_ICON ? Kind::Icon : Kind::Text;
        } else if (className == u"syslink") {
            kind = Kind::Link;
        } else if (className == u"button") {
            kind = Kind::Button;
        } else if (className == u"msctls_progress32") {
            kind = Kind::Progress;
        }
        controls_.push_back(Control{this, handles[i], item.id, kind, item.style});
        auto& control = controls_.back();
        control.x = across(item.x);
        control.y = down(item.y);
        control.width = across(item.width);
        control.height = down(item.height);
        control.fitsText = (kind == Kind::Text || kind == Kind::Link) && control.height >= 2 * units.y;
        control.widget = makeWidget(control, item, control.width, control.height);
        gtk_fixed_put(GTK_FIXED(fixed_), control.widget, control.x, control.y);
        refreshControl(control, true);
    }
    fitTexts();

    g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer view) -> gboolean {
                         return static_cast<GtkDialogView*>(view)->onKey(event->keyval);
                     }),
                     this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer view) -> gboolean {
                         // The close box: the dialog decides.
                         PostMessageW(static_cast<GtkDialogView*>(view)->dialog_, WM_CLOSE, 0, 0);
                         return TRUE;
                     }),
                     this);
    gtk_widget_show(fixed_);
    if (defaultButton_) {
        gtk_widget_grab_default(defaultButton_);
        if (gtk_widget_get_visible(defaultButton_)) {
            gtk_widget_grab_focus(defaultButton_);
        }
    }
    refreshIcon();
    watchComingIntoView();
    belongToOwner(window_, owner);
    presentWindow(window_);
}

void GtkDialogView::watchComingIntoView()
{
    gtk_widget_add_events(window_, GDK_VISIBILITY_NOTIFY_MASK);
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* view = static_cast<GtkDialogView*>(data);
                         view->comingIntoView_ = true;
                         view->covered_ = false;
                         return FALSE;
                     }),
                     this);
    g_signal_connect(window_, "visibility-notify-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventVisibility* event, gpointer data) -> gboolean {
                         auto* view = static_cast<GtkDialogView*>(data);
                         bool covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
                         view->comingIntoView_ = view->comingIntoView_ || (view->covered_ && !covered);
                         view->covered_ = covered;
                         return FALSE;
                     }),
                     this);
    // After GTK has drawn the window; the dialog procedure runs from the loop.
    g_signal_connect_after(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                               auto* view = static_cast<GtkDialogView*>(data);
                               if (view->comingIntoView_ && !view->covered_) {
                                   view->comingIntoView_ = false;
                                   PostMessageW(view->dialog_, WM_PAINT, 0, 0);
                               }
                               return FALSE;
                           }),
                           this);
}

GtkDialogView::~GtkDialogView()
{
    destroyAtOnce(window_);
}

GtkWidget* GtkDialogView::makeWidget(Control& control, const resources::DialogItem& item, int width, int height)
{
    switch (control.kind) {
    case Kind::Text:
        return makeLabel(width, height, charWidth_);
    case Kind::Link: {
        GtkWidget* label = makeLabel(width, height, charWidth_);
        g_signal_connect(label, "activate-link", G_CALLBACK(+[](GtkLabel*, gchar* uri, gpointer data) -> gboolean {
                             const auto* control = static_cast<const Control*>(data);
                             int index = -1;
                             std::from_chars(uri, uri + std::strlen(uri), index);
                             // The dialog procedure runs from the loop, not inside GTK's handler.
                             EventLoop::current()->postWork([dialog = control->view->dialog_, id = control->id, index] {
                                 notifyLinkClick(dialog, id, index);
                             });
                             return TRUE;
                         }),
                         &control);
        return label;
    }
    case Kind::Icon: {
        int id = 0;
        std::u16string_view text = item.text ? item.text : u"";
        for (char16_t digit : text) {
            id = digit >= u'0' && digit <= u'9' ? id * 10 + (digit - u'0') : id;
        }
        int size = std::min(width, height);
        if (const auto* icon = resources::findIcon(id)) {
            if (GdkPixbuf* pixbuf = pixbufOfIcon(*icon, size)) {
                GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
                g_object_unref(pixbuf);
                return image;
            }
        }
        GtkWidget* image = gtk_image_new_from_icon_name(systemIconName(id), GTK_ICON_SIZE_DIALOG);
        gtk_image_set_pixel_size(GTK_IMAGE(image), size);
        return image;
    }
    case Kind::Button: {
        GtkWidget* button = gtk_button_new_with_mnemonic("");
        gtk_widget_set_size_request(button, width, height);
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                             const auto* control = static_cast<const Control*>(data);
                             PostMessageW(control->view->dialog_, WM_COMMAND,
                                          static_cast<WPARAM>(static_cast<WORD>(control->id)) | (BN_CLICKED << 16),
                                          reinterpret_cast<LPARAM>(control->handle));
                         }),
                         &control);
        if ((item.style & 0xF) == BS_DEFPUSHBUTTON) {
            gtk_widget_set_can_default(button, TRUE);
            defaultButton_ = button;
        }
        return button;
    }
    case Kind::Progress: {
        GtkWidget* bar = gtk_progress_bar_new();
        gtk_widget_set_size_request(bar, width, height);
        return bar;
    }
    case Kind::Other:
        break;
    }
    return makeLabel(width, height, charWidth_);
}

void GtkDialogView::showText(Control& control)
{
    switch (control.kind) {
    case Kind::Text:
    case Kind::Other:
        if (control.style & SS_NOPREFIX) {
            gtk_label_set_text(GTK_LABEL(control.widget), toUtf8(withoutCarriageReturns(control.text)).c_str());
        } else {
            gtk_label_set_text_with_mnemonic(GTK_LABEL(control.widget),
                                             gtkMnemonic(withoutCarriageReturns(control.text)).c_str());
        }
        break;
    case Kind::Link:
        gtk_label_set_markup(GTK_LABEL(control.widget), pangoLinkMarkup(control.text).c_str());
        // GTK lets the keyboard reach every text with links; the dialog manager only tab stops, so
        // that with the buttons disabled nothing has the focus and Enter means the default button.
        gtk_widget_set_can_focus(control.widget, (control.style & WS_TABSTOP) != 0);
        break;
    case Kind::Button:
        gtk_button_set_label(GTK_BUTTON(control.widget), gtkMnemonic(control.text).c_str());
        gtk_button_set_use_underline(GTK_BUTTON(control.widget), TRUE);
        break;
    case Kind::Icon:
    case Kind::Progress:
        break;
    }
}

bool GtkDialogView::refreshControl(Control& control, bool first)
{
    bool refit = false;
    auto text = windowText(control.handle);
    if (first || text != control.text) {
        control.text = std::move(text);
        showText(control);
        refit = control.fitsText;
    }
    bool visible = IsWindowVisible(control.handle);
    if (first || visible != control.visible) {
        refit = refit || control.fitsText;
        control.visible = visible;
        if (!visible && gtk_widget_has_focus(control.widget)) {
            // As a hidden control keeps no focus on the system: Enter then means the default.
            gtk_window_set_focus(GTK_WINDOW(window_), nullptr);
        }
        gtk_widget_set_visible(control.widget, visible);
    }
    bool enabled = IsWindowEnabled(control.handle);
    if (first || enabled != control.enabled) {
        control.enabled = enabled;
        gtk_widget_set_sensitive(control.widget, enabled);
    }
    if (control.kind != Kind::Progress) {
        return refit;
    }
    auto progress = progressOf(control.handle);
    if (progress && (first || progress->low != control.progress.low || progress->high != control.progress.high
                     || progress->position != control.progress.position)) {
        control.progress = *progress;
        double span = static_cast<double>(progress->high) - progress->low;
        double fraction = span > 0 ? (progress->position - progress->low) / span : 0;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(control.widget), std::clamp(fraction, 0.0, 1.0));
    }
    return refit;
}

void GtkDialogView::fitTexts()
{
    // How much each fitting text grew (or shrank), by where its template place ends.
    std::vector<std::pair<int, int>> growth;
    for (auto& control : controls_) {
        if (!control.fitsText || !control.visible) {
            continue;
        }
        gtk_widget_set_size_request(control.widget, control.width, -1);
        int natural = 0;
        gtk_widget_get_preferred_height_for_width(control.widget, control.width, nullptr, &natural);
        // A text beyond three times its place is cut as before, so that the buttons stay on the
        // screen.
        int height = std::clamp(natural, 1, 3 * control.height);
        gtk_widget_set_size_request(control.widget, control.width, height);
        growth.emplace_back(control.y + control.height, height - control.height);
    }
    int total = 0;
    for (auto [end, change] : growth) {
        total += change;
    }
    for (auto& control : controls_) {
        int shift = 0;
        for (auto [end, change] : growth) {
            shift += control.y >= end ? change : 0;
        }
        gtk_fixed_move(GTK_FIXED(fixed_), control.widget, control.x, control.y + shift);
    }
    gtk_widget_set_size_request(fixed_, width_, std::max(1, height_ + total));
}

void GtkDialogView::refreshIcon()
{
    auto window = WindowTable::instance().find(dialog_);
    HICON icon = window ? window->icons[ICON_BIG].load() : nullptr;
    if (!icon && window) {
        icon = window->icons[ICON_SMALL].load();
    }
    if (icon == icon_) {
        return;
    }
    icon_ = icon;
    GList* pictures = nullptr;
    if (const auto* group = icon ? iconGroupOf(icon) : nullptr) {
        for (const auto& image : group->images) {
            if (GdkPixbuf* picture = pixbufOfIcon(*group, image.size)) {
                pictures = g_list_append(pictures, picture);
            }
        }
    }
    gtk_window_set_icon_list(GTK_WINDOW(window_), pictures);
    g_list_free_full(pictures, g_object_unref);
}

void GtkDialogView::refresh()
{
    auto title = windowText(dialog_);
    if (title != title_) {
        title_ = std::move(title);
        gtk_window_set_title(GTK_WINDOW(window_), toUtf8(title_).c_str());
    }
    refreshIcon();
    bool refit = false;
    for (auto& control : controls_) {
        refit = refreshControl(control, false) || refit;
    }
    if (refit) {
        fitTexts();
    }
}

bool GtkDialogView::onKey(unsigned keyval)
{
    if (keyval == GDK_KEY_Escape) {
        PostMessageW(dialog_, WM_KEYDOWN, VK_ESCAPE, 0);
        return true;
    }
    if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter) {
        return false;
    }
    // A push button or link the person moved the focus to takes Enter itself; otherwise the
    // dialog manager gives the default button's command.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
    if (focus && gtk_widget_get_visible(focus)
        && ((GTK_IS_BUTTON(focus) && focus != defaultButton_) || GTK_IS_LABEL(focus))) {
        return false;
    }
    PostMessageW(dialog_, WM_KEYDOWN, VK_RETURN, 0);
    return true;
}

} // namespace winapi::detail
