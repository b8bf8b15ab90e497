// The notification area's icon in a freedesktop tray (trayer, an XEmbed host) on the virtual
// display: clicks become the shell's notifications, and the popup menu is a real menu.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/support/child_process.h"
#include "winapi/dialog.h"
#include "winapi/menu.h"
#include "winapi/notify_icon.h"
#include "winapi/resources.h"
#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"
#include "x_person.h"

namespace {

using namespace winapi::testing;

constexpr UINT callbackMessage = WM_USER + 7;
constexpr int menuResource = 9401;
constexpr int iconResource = 9402;

constexpr winapi::resources::MenuItem commands[] = {{u"&Open", 500}, {u"&Hide", 501}, {u"E&xit", 502}};
constexpr winapi::resources::MenuItem menuItems[] = {{nullptr, 0, commands, std::size(commands)}};
constexpr winapi::resources::MenuTemplate menuTemplate{menuResource, 0, menuItems};
constexpr auto trayIconPixels = [] {
    std::array<uint32_t, 16 * 16> pixels{};
    pixels.fill(0xFFC02020);
    return pixels;
}();
constexpr winapi::resources::IconImage trayIconImages[] = {{16, trayIconPixels}};
constexpr winapi::resources::IconGroup iconGroup{iconResource, 0, trayIconImages};
[[maybe_unused]] const bool trayResourcesAdded = winapi::resources::addMenu(menuTemplate) && winapi::resources::addIcon(iconGroup);

struct TrayWindow {
    std::vector<UINT> events;
    std::vector<WPARAM> commands;
    std::atomic<bool> selected{false};
    std::atomic<bool> menuAsked{false};
    HMENU menu = nullptr;
};
TrayWindow* tray = nullptr;

LRESULT trayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == callbackMessage) {
        UINT event = LOWORD(static_cast<ULONG_PTR>(lParam));
        tray->events.push_back(event);
        if (event == NIN_SELECT) {
            tray->selected = true;
        }
        if (event == WM_CONTEXTMENU) {
            tray->menuAsked = true;
            TrackPopupMenu(tray->menu, TPM_BOTTOMALIGN, LOWORD(wParam), HIWORD(wParam), 0, window, nullptr);
        }
        return 0;
    }
    if (message == WM_COMMAND) {
        tray->commands.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(XTray, TheIconSitsInTheTrayAndItsClicksAndMenuReachTheWindow)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(winapi::detail::gtkReady());
    auto* session = xSession();
    auto trayer = vx7::testing::findOnPath("trayer");
    if (!trayer) {
        GTEST_SKIP() << "trayer is not installed";
    }
    vx7::testing::ChildProcess host(*trayer, {"--edge", "top", "--align", "right", "--widthtype", "request",
                                              "--height", "32", "--expand", "false", "--SetDockType", "true"},
                                    session->environment());
    TrayWindow state;
    tray = &state;
    state.menu = GetSubMenu(LoadMenuW(nullptr, MAKEINTRESOURCEW(menuResource)), 0);

    HWND window = makeTestWindow(u"XTrayTest", trayWindowProc);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = callbackMessage;
    data.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(iconResource));
    std::u16string tip = u"Tray test icon";
    std::copy(tip.begin(), tip.end(), data.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    data.uVersion = NOTIFYICON_VERSION_4;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));

    std::atomic<bool> menuSeen{false};
    {
        XPerson person([&](auto& session) {
            auto icon = waitForTitle(session, "Tray test icon");
            clickWindow(session, icon, 1);
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!state.selected && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            clickWindow(session, icon, 3);
            if (waitForKeyboardGrab(session)) {
                menuSeen = true;
                takeScreenshot(session, "x11_tray_menu");
                session.xdotool({"key", "h"});
            }
        });
        EXPECT_TRUE(pumpUntil([&] { return !state.commands.empty(); }, std::chrono::seconds(30)));
    }
    EXPECT_TRUE(menuSeen);
    EXPECT_EQ(state.events, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT, WM_RBUTTONDOWN,
                                               WM_RBUTTONUP, WM_CONTEXTMENU}));
    EXPECT_EQ(state.commands, std::vector<WPARAM>{501});

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    DestroyWindow(window);
    tray = nullptr;
}

} // namespace
