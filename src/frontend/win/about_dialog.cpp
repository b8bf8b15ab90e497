#include "src/frontend/win/about_dialog.h"

#include <fmt/format.h>

#include "src/frontend/win/windows_frontend.h"
#include "src/platform/platform.h"
#include "src/util/lazy.h"
#include "src/util/unicode.h"
#include "src/util/version.h"
#include "winapi/module.h"

namespace vx7::frontend::win {

namespace {

constexpr int aboutDialogResource = 200;
constexpr int versionControl = 1000;
constexpr int linkControl = 1001;

} // namespace

void WindowsFrontend::showAboutDialog()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LINK_CLASS};
    InitCommonControlsEx(&controls);
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(aboutDialogResource), window, aboutDialogProc, 0);
}

INT_PTR aboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        SetDlgItemTextW(dialog, versionControl, util::toUtf16(fmt::format("Version {}", util::version::displayText)).c_str());
        // The program's icon in the title bar and the window list, not the system's blank one.
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconResourceId));
        SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == linkControl && header->code == NM_CLICK) {
            detach(platform::launchUrlInBrowser(licenseInformationUrl));
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (wParam == IDOK) {
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, IDOK);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace vx7::frontend::win
