#include "src/frontend/win/tray_icon.h"

#include <algorithm>

#include "src/frontend/win/windows_frontend.h"
#include "src/util/unicode.h"
#include "winapi/desktop.h"
#include "winapi/dialog.h"
#include "winapi/module.h"
#include "winapi/notify_icon.h"

namespace vx7::frontend::win {

namespace {

constexpr int menuResource = 300;
constexpr UINT callbackMessage = WM_USER;
constexpr UINT aboutCommand = 400;
constexpr UINT hideCommand = 401;
constexpr UINT exitCommand = 402;

} // namespace

TrayIcon::TrayIcon(WindowsFrontend& owner, std::string_view tip) : owner(owner)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    menu = GetSubMenu(LoadMenuW(instance, MAKEINTRESOURCEW(menuResource)), 0);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = u"NotificationArea";
    RegisterClassExW(&windowClass);
    window = CreateWindowExW(0, u"NotificationArea", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, instance, this);

    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = callbackMessage;
    data.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(iconResourceId));
    auto text = util::toUtf16(tip);
    std::copy_n(text.begin(), std::min(text.size(), std::size(data.szTip) - 1), data.szTip);
    Shell_NotifyIconW(NIM_ADD, &data);
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
}

TrayIcon::~TrayIcon()
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    Shell_NotifyIconW(NIM_DELETE, &data);
    if (window) {
        DestroyWindow(window);
    }
}

LRESULT TrayIcon::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return 0;
    }
    auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_COMMAND && HIWORD(wParam) == 0 && self->onCommand(LOWORD(wParam))) {
        return 0;
    }
    // With version 4 the event is in the low word.
    if (self && message == callbackMessage && self->onNotify(LOWORD(static_cast<ULONG_PTR>(lParam)))) {
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool TrayIcon::onNotify(UINT event)
{
    switch (event) {
    case WM_LBUTTONUP:
        owner.show();
        return true;
    case WM_CONTEXTMENU: {
        POINT cursor{};
        GetCursorPos(&cursor);
        // So that the menu closes when the user clicks elsewhere.
        SetForegroundWindow(window);
        TrackPopupMenu(menu, TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, window, nullptr);
        return true;
    }
    default:
        return false;
    }
}

bool TrayIcon::onCommand(UINT command)
{
    switch (command) {
    case aboutCommand:
        owner.showAboutDialog();
        return true;
    case hideCommand:
        owner.minimize();
        return true;
    case exitCommand:
        // Straight to the end of the message loop: no geometry saved, no log-out.
        owner.quit();
        return true;
    default:
        return false;
    }
}

} // namespace vx7::frontend::win
