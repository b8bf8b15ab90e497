// The consent dialog's template, as the program's resources hold it.

#include "winapi/dialog.h"
#include "winapi/resources.h"

namespace {

using winapi::resources::DialogItem;

// The style of every control the dialog shows from the start.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;

// The progress bar, Annuller and OK have style 0 and start hidden; Nej, Annuller and OK share one
// rectangle, and Ja is the default button.
constexpr DialogItem items[] = {
    {u"static", -1, u"32513", 14, 14, 24, 24, child | SS_ICON},
    {u"SysLink", 102, u"", 45, 14, 199, 93, child | WS_GROUP},
    {u"msctls_progress32", 103, nullptr, 7, 114, 237, 8, 0},
    {u"button", IDYES, u"&Ja", 140, 129, 50, 14, child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {u"button", IDNO, u"&Nej", 194, 129, 50, 14, child | WS_GROUP | WS_TABSTOP},
    {u"button", IDCANCEL, u"&Annuller", 194, 129, 50, 14, 0},
    {u"button", IDOK, u"&OK", 194, 129, 50, 14, 0},
};

// Id 100 is the template run() asks for; sizes are in dialog units.
constexpr winapi::resources::DialogTemplate consentDialog{
    100, 0x80C800C8, 0, 0, 251, 150, u"Tavimoro 5", u"MS Shell Dlg", 8, items};

// Registers the template during static initialisation; the bool only gives the call a place to
// run.
[[maybe_unused]] const bool added = winapi::resources::addDialog(consentDialog);

} // namespace
