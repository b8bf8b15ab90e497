// The tray menu and the About dialog of vx7, in Danish and English (United States).

#include "winapi/dialog.h"
#include "winapi/menu.h"
#include "winapi/resources.h"

namespace {

using winapi::resources::DialogItem;
using winapi::resources::DialogTemplate;
using winapi::resources::MenuItem;
using winapi::resources::MenuTemplate;

constexpr LANGID danish = 0x0406;
constexpr LANGID english = 0x0409;

constexpr MenuItem danishCommands[] = {{u"&Om Tavimoro", 400}, {u"&Skjul", 401}, {u"&Afslut", 402}};
constexpr MenuItem englishCommands[] = {{u"&About Tavimoro", 400}, {u"&Hide", 401}, {u"&Exit", 402}};
constexpr MenuItem danishMenu[] = {{nullptr, 0, danishCommands, std::size(danishCommands)}};
constexpr MenuItem englishMenu[] = {{nullptr, 0, englishCommands, std::size(englishCommands)}};

constexpr DWORD child = WS_CHILD | WS_VISIBLE;

constexpr DialogItem danishAbout[] = {
    {u"static", -1, u"100", 14, 14, 24, 24, child | SS_ICON},
    {u"static", -1, u"Tavimoro", 42, 14, 142, 8, child | WS_GROUP | SS_NOPREFIX},
    {u"static", 1000, u"Version xxxx.xx.xx.xx", 42, 26, 142, 8, child | WS_GROUP | SS_NOPREFIX},
    {u"SysLink", 1001, u"<a>Licensoplysninger</a>", 42, 38, 142, 8, child | WS_TABSTOP},
    {u"static", -1, u"\u00A9 Valmerik. Alle rettigheder forbeholdes.", 42, 50, 142, 8, child | WS_GROUP | SS_NOPREFIX},
    {u"button", IDOK, u"OK", 124, 62, 50, 14, child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DialogItem englishAbout[] = {
    {u"static", -1, u"100", 14, 14, 24, 24, child | SS_ICON},
    {u"static", -1, u"Tavimoro", 42, 14, 142, 8, child | WS_GROUP | SS_NOPREFIX},
    {u"static", 1000, u"Version xxxx.xx.xx.xx", 42, 26, 142, 8, child | WS_GROUP | SS_NOPREFIX},
    {u"SysLink", 1001, u"<a>License information</a>", 42, 38, 142, 8, child | WS_TABSTOP},
    {u"static", -1, u"\u00A9 Valmerik. All rights reserved.", 42, 50, 142, 8, child | WS_GROUP | SS_NOPREFIX},
    {u"button", IDOK, u"OK", 124, 62, 50, 14, child | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
};

constexpr DWORD aboutStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

constexpr DialogTemplate danishAboutDialog{
    200, aboutStyle, 0, 0, 188, 90, u"Om Tavimoro", u"MS Shell Dlg", 8, danishAbout, danish};
constexpr DialogTemplate englishAboutDialog{
    200, aboutStyle, 0, 0, 188, 90, u"About Tavimoro", u"MS Shell Dlg", 8, englishAbout, english};

constexpr MenuTemplate danishTrayMenu{300, danish, danishMenu};
constexpr MenuTemplate englishTrayMenu{300, english, englishMenu};

[[maybe_unused]] const bool added =
    winapi::resources::addDialog(danishAboutDialog) && winapi::resources::addDialog(englishAboutDialog)
    && winapi::resources::addMenu(danishTrayMenu) && winapi::resources::addMenu(englishTrayMenu);

} // namespace
