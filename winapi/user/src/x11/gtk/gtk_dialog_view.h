#pragma once

// A modal dialog of the stand-in drawn by GTK on the real desktop. The dialog and its controls
// stay the stand-in's windows (the dialog procedure, GetDlgItem, SetDlgItemTextW, ShowWindow,
// EnableWindow and the progress bar's messages work on them as before); this view builds a GTK
// window from the dialog template and follows their state whenever the modal loop is idle. What
// the person does comes back as the messages the dialog manager knows: a button's WM_COMMAND,
// Enter and Esc as key presses, the close box as WM_CLOSE, a link's NM_CLICK. The dialog hears
// WM_PAINT once its window is drawn on the screen after each time it came into view: mapped (at
// first, or back from being minimised) or no longer wholly covered by other windows.

#include <string>
#include <vector>

#include "winapi/resources.h"
#include "winapi/src/desktop_driver.h"

typedef struct _GtkWidget GtkWidget;

namespace winapi::detail {

class GtkDialogView {
public:
    // Shown over the owner's window (see gtk_owner.h).
    GtkDialogView(HWND dialog, HWND owner, const resources::DialogTemplate& dialogTemplate);
    ~GtkDialogView();
    GtkDialogView(const GtkDialogView&) = delete;
    GtkDialogView& operator=(const GtkDialogView&) = delete;

    // Brings the widgets in line with the stand-in's windows.
    void refresh();

private:
    enum class Kind { Text, Icon, Link, Button, Progress, Other };
    struct Control {
        GtkDialogView* view;
        HWND handle;
        int id;
        Kind kind;
        DWORD style;
        GtkWidget* widget = nullptr;
        // Where the template puts it, in pixels.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        // A text of several lines: it takes the height its words need.
        bool fitsText = false;
        std::u16string text;
        bool visible = false;
        bool enabled = true;
        ProgressState progress;
    };

    GtkWidget* makeWidget(Control& control, const resources::DialogItem& item, int width, int height);
    // The dialog's own icon (WM_SETICON) on the GTK window, which the window manager shows.
    void refreshIcon();
    void showText(Control& control);
    // Returns whether a text that fits its words changed.
    bool refreshControl(Control& control, bool first);
    // Each text of several lines as high as its words need; the controls below it and the dialog
    // follow, so that no blank gap is left and no word is cut off.
    void fitTexts();
    bool onKey(unsigned keyval);
    void watchComingIntoView();

    HWND dialog_;
    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    GtkWidget* defaultButton_ = nullptr;
    double charWidth_ = 8;
    std::u16string title_;
    HICON icon_ = nullptr;
    std::vector<Control> controls_;
    // Mapped or uncovered, and not drawn since; wholly covered.
    bool comingIntoView_ = false;
    bool covered_ = false;
};

// A link control's markup ("<a href=...>text</a>") as Pango markup whose links are named by
// their index ("0", "1" ...); everything else is escaped, carriage returns dropped.
std::string pangoLinkMarkup(std::u16string_view markup);

} // namespace winapi::detail
