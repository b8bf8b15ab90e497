/*
 * Tests the notification-area icon, its menu and the About dialog, each test acting from inside a
 * running program via RunningFrontendTest. Drivers stand in for the user. A ScopedMenuDriver
 * returns the command to pick from each shown popup menu. A ScopedDialogDriver is called with the
 * dialog and presses keys or buttons. Tests check the icon's data, what a click and each menu item
 * do to the main window, the dialog's texts and ways of closing, the settings, the exit code and
 * the URLs handed to the platform.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "running_frontend.h"
#include "src/frontend/win/about_dialog.h"
#include "src/util/unicode.h"
#include "winapi/testing/desktop.h"
#include "winapi/testing/dialogs.h"
#include "winapi/testing/menus.h"
#include "winapi/testing/other_program.h"
#include "winapi/testing/pump.h"

namespace vx7::testing {

namespace {

using winapi::testing::PopupMenu;
using winapi::testing::ScopedDialogDriver;
using winapi::testing::ScopedMenuDriver;
using winapi::testing::TrayAction;

// Command ids that a menu driver returns to pick About, Hide and Exit.
constexpr UINT aboutCommand = 400;
constexpr UINT hideCommand = 401;
constexpr UINT exitCommand = 402;

class TrayIconTest : public RunningFrontendTest {
protected:
    winapi::testing::TrayIcon icon() const
    {
        // Exactly one icon is expected; an empty TrayIcon is returned when there is none, so
        // callers never take the front of an empty list.
        auto icons = winapi::testing::trayIcons();
        EXPECT_EQ(icons.size(), 1u);
        return icons.empty() ? winapi::testing::TrayIcon{} : icons.front();
    }

    bool use(TrayAction action) { return winapi::testing::useTrayIcon(icon().window, icon().id, action); }

    // Opens the About dialog from the icon's menu; returns once the dialog has been closed.
    void openAbout()
    {
        ScopedMenuDriver menu([](const PopupMenu&) { return aboutCommand; });
        ASSERT_TRUE(use(TrayAction::RightClick));
        // Waits only until the menu was shown; the About dialog it opens is handled by the
        // caller's dialog driver.
        ASSERT_TRUE(pump([&] { return !menu.shown().empty(); }));
    }
};

std::vector<std::u16string> texts(const PopupMenu& menu)
{
    std::vector<std::u16string> found;
    for (const auto& item : menu.items) {
        found.push_back(item.text);
    }
    return found;
}

TEST_F(TrayIconTest, TheIconShowsTheProgramAndItsClickBringsTheWindowBack)
{
    runProgram([&] {
        auto shown = icon();
        EXPECT_EQ(shown.tip, u"Tavimoro 5");
        EXPECT_EQ(shown.flags, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        EXPECT_EQ(shown.callbackMessage, WM_USER);
        EXPECT_EQ(shown.version, NOTIFYICON_VERSION_4);
        // The icon must be the executable's own resource 100, and that resource must load.
        EXPECT_EQ(shown.icon, LoadIconA(GetModuleHandleW(nullptr), MAKEINTRESOURCEA(100)));
        EXPECT_NE(shown.icon, nullptr);

        frontend->minimize();
        ASSERT_TRUE(mainWindowMinimized());
        // A left click on the icon brings the minimised window back to the front.
        ASSERT_TRUE(use(TrayAction::LeftClick));
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        // A way back to the window, not a request for the search: the page stays as it was.
        EXPECT_EQ(pageEvents("show-search"), 0u);
        // Keyboard selection is not one of the handled events.
        ASSERT_TRUE(use(TrayAction::KeyboardSelect));
        winapi::testing::pumpPending();
    });
    endProgram();
    // Ending the program removes the icon.
    EXPECT_TRUE(winapi::testing::trayIcons().empty());
}

TEST_F(TrayIconTest, TheMenuOpensAtTheCursorInTheUsersLanguageAndHides)
{
    struct Case {
        const char* language;
        std::vector<std::u16string> items;
    };
    const Case cases[] = {
        {"da_DK.UTF-8", {u"&Om Tavimoro", u"&Skjul", u"&Afslut"}},
        {"en_US.UTF-8", {u"&About Tavimoro", u"&Hide", u"&Exit"}},
    };
    for (const auto& c : cases) {
        // LANGUAGE is set before each runProgram, and each program is ended before the next
        // language, so the menu texts are checked one language per program.
        winapi::testing::ScopedEnvironmentVariable language("LANGUAGE", c.language);
        runProgram([&] {
            ScopedMenuDriver menu([](const PopupMenu&) { return hideCommand; });
            ASSERT_TRUE(use(TrayAction::RightClick));
            ASSERT_TRUE(pump([&] { return mainWindowMinimized(); }));
            auto shown = menu.shown();
            ASSERT_EQ(shown.size(), 1u);
            POINT anchor = winapi::testing::trayIconAnchor(icon().window, icon().id);
            EXPECT_EQ(shown[0].at.x, anchor.x);
            EXPECT_EQ(shown[0].at.y, anchor.y);
            // The menu opens bottom-aligned at the icon's anchor point and is owned by the icon's
            // window.
            EXPECT_EQ(shown[0].flags, TPM_BOTTOMALIGN);
            EXPECT_EQ(shown[0].owner, icon().window);
            EXPECT_EQ(texts(shown[0]), c.items) << c.language;

            // The keyboard's context menu opens it too; cancelled, nothing happens.
            ScopedMenuDriver cancel([](const PopupMenu&) { return 0u; });
            ASSERT_TRUE(use(TrayAction::KeyboardContextMenu));
            ASSERT_TRUE(pump([&] { return cancel.shown().size() == 1; }));
            EXPECT_TRUE(mainWindowMinimized());
        });
        endProgram();
    }
}

TEST_F(TrayIconTest, ExitEndsTheProgramWithZeroAndLeavesThePositionSettingAlone)
{
    // A saved position set before the start must survive a user move followed by Exit.
    platform->setSettingsValue("position", R"({"x":100,"y":50})");
    int exitCode = runProgram([&] {
        ASSERT_TRUE(pump([&] { return mainWindowInFront(); }));
        winapi::testing::userMove(mainWindow(), 300, 200);
        ScopedMenuDriver menu([](const PopupMenu&) { return exitCommand; });
        ASSERT_TRUE(use(TrayAction::RightClick));
        MSG quit{};
        // PM_NOREMOVE only looks for WM_QUIT, leaving it for the application's loop, which then
        // ends with the code that Exit posted.
        ASSERT_TRUE(pump([&] { return PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE; }));
        // The window is still there when the loop ends.
        EXPECT_NE(mainWindow(), nullptr);
    });
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(platform->getSettingsValue("position"), R"({"x":100,"y":50})");
    endProgram();
    EXPECT_TRUE(winapi::testing::trayIcons().empty());
}

TEST_F(TrayIconTest, TheAboutDialogShowsTheVersionInTheUsersLanguageAndClosesOnlyAsOkDoes)
{
    struct Language {
        const char* name;
        std::u16string link;
    };
    enum class Close { Ok, Enter, CloseBox };
    // Two languages times three ways to close make six runs, each in a fresh program.
    for (auto language : {Language{"da", u"<a>Licensoplysninger</a>"}, Language{"en", u"<a>License information</a>"}}) {
        winapi::testing::ScopedEnvironmentVariable variable("LANGUAGE", language.name);
        for (auto close : {Close::Ok, Close::Enter, Close::CloseBox}) {
            runProgram([&] {
                // Counts driver calls. The first checks the texts and presses Escape, which must
                // leave the dialog open. The second closes it the chosen way.
                int steps = 0;
                bool ownerDisabled = false;
                ScopedDialogDriver driver([&](HWND dialog) {
                    if (steps++ == 0) {
                        EXPECT_EQ(winapi::testing::itemText(dialog, 1000), u"Version 2025.926.1057");
                        EXPECT_EQ(winapi::testing::itemText(dialog, 1001), language.link);
                        // The program's icon, not the system's blank one.
                        EXPECT_EQ(winapi::testing::windowState(dialog)->icon,
                                  LoadIconA(GetModuleHandleW(nullptr), MAKEINTRESOURCEA(100)));
                        // Read while the dialog is up: a disabled main window shows the dialog is
                        // modal to it.
                        ownerDisabled = !IsWindowEnabled(mainWindow());
                        // Esc gives IDCANCEL, which the dialog leaves alone.
                        winapi::testing::pressEscape(dialog);
                        return;
                    }
                    switch (close) {
                    case Close::Ok:
                        winapi::testing::pressButton(dialog, IDOK);
                        break;
                    case Close::Enter:
                        winapi::testing::pressEnter(dialog);
                        break;
                    case Close::CloseBox:
                        winapi::testing::pressCloseBox(dialog);
                        break;
                    }
                });
                openAbout();
                // Both driver steps done and the main window enabled again means the chosen way
                // closed the dialog.
                ASSERT_TRUE(pump([&] { return steps >= 2 && IsWindowEnabled(mainWindow()); }));
                EXPECT_TRUE(ownerDisabled);
            });
            endProgram();
        }
    }
}

TEST_F(TrayIconTest, TheLinkOpensTheLicencePageAndASecondAboutOpensOverTheFirst)
{
    runProgram([&] {
        std::vector<HWND> dialogs;
        ScopedDialogDriver driver([&](HWND dialog) {
            // Each dialog is recorded once. The first clicks the link and, from inside its own
            // driver call, opens a second About over itself. The second dialog, and any repeat
            // call for the first, press OK.
            if (std::ranges::find(dialogs, dialog) == dialogs.end()) {
                dialogs.push_back(dialog);
                if (dialogs.size() == 1) {
                    winapi::testing::clickLink(dialog, 1001, 0);
                    // The menu still works while the dialog is open.
                    ScopedMenuDriver menu([](const PopupMenu&) { return aboutCommand; });
                    ASSERT_TRUE(use(TrayAction::RightClick));
                    // This nested wait lets the second dialog open and close while the first is
                    // still shown.
                    ASSERT_TRUE(pump([&] { return dialogs.size() == 2; }));
                    return;
                }
            }
            winapi::testing::pressButton(dialog, IDOK);
        });
        openAbout();
        ASSERT_TRUE(pump([&] { return dialogs.size() == 2 && IsWindowEnabled(mainWindow()); }));
        EXPECT_NE(dialogs[0], dialogs[1]);
    });
    // Clicking the link hands exactly one URL, the licence page, to the platform.
    EXPECT_EQ(platform->launchedUrls(), std::vector<std::string>{"https://www.valmerik.com/da/terms"});
}

} // namespace

} // namespace vx7::testing
