// The notification area's icon in a freedesktop tray (trayer, an XEmbed host) on the virtual
// display: clicks become the shell's notifications, and the popup menu is a real menu.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/deadline.h"
#include "winapi/dialog.h"
#include "winapi/menu.h"
#include "winapi/message_box.h"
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
constexpr int dialogResource = 9403;
constexpr UINT openCommand = 500;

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
constexpr winapi::resources::DialogItem dialogItems[] = {
    {u"static", -1, u"Opened from the tray", 7, 7, 150, 8, WS_CHILD | WS_VISIBLE | SS_NOPREFIX},
    {u"button", IDOK, u"OK", 107, 24, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
};
constexpr winapi::resources::DialogTemplate dialogTemplate{dialogResource, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                                           0, 0, 164, 44, u"Tray test dialog", u"MS Shell Dlg", 8,
                                                           dialogItems};
[[maybe_unused]] const bool trayResourcesAdded = winapi::resources::addMenu(menuTemplate) && winapi::resources::addIcon(iconGroup)
                                                 && winapi::resources::addDialog(dialogTemplate);

struct TrayWindow {
    std::vector<UINT> events;
    std::vector<WPARAM> commands;
    std::atomic<bool> selected{false};
    std::atomic<bool> menuAsked{false};
    HMENU menu = nullptr;
    // Where the menu's Open shows a dialog and a click on the icon a message box, as the program
    // shows About and its messages; their answers.
    HWND owner = nullptr;
    std::optional<INT_PTR> dialogAnswer;
    std::optional<int> boxAnswer;
};
TrayWindow* tray = nullptr;

INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

LRESULT trayWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == callbackMessage) {
        UINT event = LOWORD(static_cast<ULONG_PTR>(lParam));
        tray->events.push_back(event);
        if (event == NIN_SELECT) {
            tray->selected = true;
            if (tray->owner) {
                tray->boxAnswer = MessageBoxW(tray->owner, u"Asked for from the tray", u"Tray test message", MB_ICONINFORMATION);
            }
        }
        if (event == WM_CONTEXTMENU) {
            tray->menuAsked = true;
            TrackPopupMenu(tray->menu, TPM_BOTTOMALIGN, LOWORD(wParam), HIWORD(wParam), 0, window, nullptr);
        }
        return 0;
    }
    if (message == WM_COMMAND) {
        tray->commands.push_back(wParam);
        if (tray->owner && LOWORD(wParam) == openCommand) {
            tray->dialogAnswer = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(dialogResource), tray->owner, dialogProc, 0);
        }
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
            vx7::testing::pollUntil([&] { return state.selected.load(); }, std::chrono::seconds(10));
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

// Under each window manager of the tests, with another program's window in front and its keys:
// Open chosen from the icon's menu shows a dialog over the program's window (which is not in
// front), and a click on the icon a message box; each takes the keyboard (the window manager's
// active window, the X input focus), so that Enter answers it and does not reach the other
// program.
class XTrayUnderEachManagerTest : public ::testing::TestWithParam<vx7::testing::XSession::WindowManager> {};

TEST_P(XTrayUnderEachManagerTest, WhatTheIconAndItsMenuOpenTakesTheKeyboardFromAnotherProgram)
{
    REQUIRE_X_SESSION(GetParam());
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
    WNDCLASSEXW ownerClass{};
    ownerClass.cbSize = sizeof ownerClass;
    ownerClass.lpfnWndProc = DefWindowProcW;
    ownerClass.lpszClassName = u"XTrayOwner";
    RegisterClassExW(&ownerClass);
    state.owner = CreateWindowExW(0, u"XTrayOwner", u"Tray owner", WS_OVERLAPPEDWINDOW, 100, 100, 500, 400, nullptr,
                                  nullptr, nullptr, nullptr);
    ShowWindow(state.owner, SW_SHOWNORMAL);
    // On the screen with the keyboard (this program has answered the window manager) before the
    // other program takes it.
    std::string ownerWindow;
    ASSERT_TRUE(pumpUntil([&] {
        ownerWindow = std::to_string(winapi::detail::xWindowOf(state.owner));
        return vx7::testing::keyboardWindow(*session) == ownerWindow;
    }));

    HWND window = makeTestWindow(u"XTrayUnderEachManager", trayWindowProc);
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

    vx7::testing::ChildProcess other(X_SELECTION_OWNER, {"nothing"}, session->environment());
    std::string otherWindow;
    struct Seen {
        bool otherHadKeyboard = false;
        std::string window;
        std::string active;
        std::string keyboard;
    };
    Seen dialog;
    Seen box;
    // Once the window manager has handed the keyboard on after the last window (openbox to the
    // owner, icewm back to the other program), a click of the person's gives it to the other one.
    auto clickIntoOther = [&](vx7::testing::XSession& session) {
        vx7::testing::pollUntil([&] {
            auto keyboard = vx7::testing::keyboardWindow(session);
            return keyboard == ownerWindow || keyboard == otherWindow;
        });
        return vx7::testing::clickIntoWindow(session, otherWindow);
    };
    // Waits until the window titled so has the keyboard, notes who has it, and presses Enter.
    auto answerWithEnter = [](vx7::testing::XSession& session, const std::string& title, Seen& seen) {
        seen.window = waitForTitle(session, title);
        vx7::testing::pollUntil([&] {
            seen.active = vx7::testing::activeWindow(session);
            seen.keyboard = vx7::testing::keyboardWindow(session);
            return seen.active == seen.window && seen.keyboard == seen.window;
        });
        session.xdotool({"key", "Return"});
        auto gone = [&] {
            return session.xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}).value_or("").empty();
        };
        if (!vx7::testing::pollUntil(gone, std::chrono::seconds(10)) && !seen.window.empty()) {
            // Enter went elsewhere: answered on the window itself, so that the test goes on.
            pressKeys(session, seen.window, "Return");
            vx7::testing::pollUntil(gone);
        }
    };
    {
        XPerson person([&](auto& session) {
            otherWindow = waitForTitle(session, "Selection owner nothing");
            auto icon = waitForTitle(session, "Tray test icon");
            if (!(dialog.otherHadKeyboard = clickIntoOther(session))) {
                return;
            }
            clickWindow(session, icon, 3);
            if (!waitForKeyboardGrab(session)) {
                return;
            }
            session.xdotool({"key", "o"});
            answerWithEnter(session, "Tray test dialog", dialog);
            if (!(box.otherHadKeyboard = clickIntoOther(session))) {
                return;
            }
            clickWindow(session, icon, 1);
            answerWithEnter(session, "Tray test message", box);
        });
        EXPECT_TRUE(pumpUntil([&] { return state.boxAnswer.has_value(); }, std::chrono::seconds(60)));
        person.join();
    }
    ASSERT_TRUE(dialog.otherHadKeyboard);
    EXPECT_EQ(state.dialogAnswer, IDOK);
    EXPECT_FALSE(dialog.window.empty());
    EXPECT_EQ(dialog.active, dialog.window);
    EXPECT_EQ(dialog.keyboard, dialog.window);
    ASSERT_TRUE(box.otherHadKeyboard);
    EXPECT_EQ(state.boxAnswer, IDOK);
    EXPECT_FALSE(box.window.empty());
    EXPECT_EQ(box.active, box.window);
    EXPECT_EQ(box.keyboard, box.window);

    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    DestroyWindow(window);
    DestroyWindow(state.owner);
    tray = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Managers, XTrayUnderEachManagerTest,
                         ::testing::Values(vx7::testing::XSession::WindowManager::openbox,
                                           vx7::testing::XSession::WindowManager::icewm,
                                           vx7::testing::XSession::WindowManager::xfwm4),
                         [](const auto& info) { return std::string(vx7::testing::XSession::name(info.param)); });

} // namespace
