/*
 * Checks the notification-area, popup-menu and resource calls against a recording window. The
 * anonymous-namespace constants register a menu and an icon in two languages before any test runs.
 * Each test adds its icon through `iconData`, which gives window, id 3, tip and `WM_USER` as the
 * callback message. The tests then drive the area through `winapi::testing` helpers and pump until
 * the window has recorded what they expect. `events` reads the low word of each callback's
 * `lParam`, which is where version-4 callbacks carry the event.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "recording_window.h"
#include "tests/support/temp_dir.h"
#include "winapi/testing/environment.h"
#include "winapi/testing/menus.h"
#include "winapi/testing/notification_area.h"
#include "winapi/testing/pump.h"
#include "windows.h"

namespace {

// These pin the struct's size and the offset of `uVersion`, so a caller built against these
// headers passes the exact layout `Shell_NotifyIconW` reads.
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(offsetof(NOTIFYICONDATAW, uVersion) == 816);

using ::testing::ElementsAre;
using winapi::testing::TrayAction;
using winapi_test::RecordingWindow;

// A menu and an icon of this program's resources, in two languages.
constexpr winapi::resources::MenuItem danishItems[] = {{u"&Ja", 11}, {u"&Nej", 12}};
constexpr winapi::resources::MenuItem englishItems[] = {{u"&Yes", 11}, {u"&No", 12}};
constexpr winapi::resources::MenuItem danishBar[] = {{nullptr, 0, danishItems, 2}};
constexpr winapi::resources::MenuItem englishBar[] = {{nullptr, 0, englishItems, 2}};
constexpr winapi::resources::MenuTemplate danishMenu{77, 0x0406, danishBar};
constexpr winapi::resources::MenuTemplate englishMenu{77, 0x0409, englishBar};
constexpr uint32_t pixels[4] = {};
constexpr winapi::resources::IconImage images[] = {{2, pixels}};
constexpr winapi::resources::IconGroup danishIcon{78, 0x0406, images};
constexpr winapi::resources::IconGroup englishIcon{78, 0x0409, images};
// Runs at static initialisation, so both resources exist before the first test. `&&` stops at the
// first failed add, and the flag itself is never read.
[[maybe_unused]] const bool added = winapi::resources::addMenu(danishMenu) && winapi::resources::addMenu(englishMenu)
    && winapi::resources::addIcon(danishIcon) && winapi::resources::addIcon(englishIcon);

class NotificationAreaTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The window therefore goes before
    // the notification area and the runtime root it was published under.
    vx7::testing::TempDir root;
    winapi::testing::ScopedWinapiRoot scopedRoot{root.path()};
    winapi::testing::ScopedNotificationArea area;
    RecordingWindow window;

    NOTIFYICONDATAW iconData()
    {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window.handle();
        data.uID = 3;
        data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP;
        data.uCallbackMessage = WM_USER;
        std::u16string_view tip = u"Tip";
        // `copy` writes no terminator; the zero-initialised struct ends `szTip` after the three
        // characters.
        tip.copy(data.szTip, tip.size());
        return data;
    }

    // The events of the callback messages received so far.
    std::vector<UINT> events()
    {
        std::vector<UINT> found;
        for (const auto& msg : window.received(WM_USER)) {
            // In version-4 form the low word holds the event and the high word the icon id, which
            // is checked below.
            found.push_back(static_cast<UINT>(msg.lParam & 0xFFFF));
        }
        return found;
    }
};

TEST_F(NotificationAreaTest, IconsAreAddedVersionedAndDeletedByWindowAndId)
{
    auto data = iconData();
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    // A second add with the same window and id is refused.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    data.uVersion = NOTIFYICON_VERSION_4;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));
    auto icons = winapi::testing::trayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, u"Tip");
    EXPECT_EQ(icons[0].version, NOTIFYICON_VERSION_4);

    NOTIFYICONDATAW wrongSize = data;
    // Any `cbSize` other than the struct's own size is refused before the icon is even looked up.
    wrongSize.cbSize = 956;
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &wrongSize));
    // Only `hWnd` and `uID` are filled: deletion matches on those two, and a second delete finds
    // nothing.
    NOTIFYICONDATAW removal{};
    removal.cbSize = sizeof removal;
    removal.hWnd = window.handle();
    removal.uID = 3;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &removal));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &removal));
    EXPECT_TRUE(winapi::testing::trayIcons().empty());
}

TEST_F(NotificationAreaTest, EachActionSendsTheShellsEventsInVersionFourForm)
{
    auto data = iconData();
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    data.uVersion = NOTIFYICON_VERSION_4;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));

    struct Case {
        TrayAction action;
        std::vector<UINT> events;
    };
    const Case cases[] = {
        {TrayAction::LeftClick, {WM_LBUTTONDOWN, WM_LBUTTONUP, NIN_SELECT}},
        {TrayAction::RightClick, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
        {TrayAction::KeyboardSelect, {NIN_KEYSELECT}},
        {TrayAction::KeyboardContextMenu, {WM_CONTEXTMENU}},
    };
    std::vector<UINT> expected;
    // Each action's events are appended and pumped for before the next action starts. The final
    // comparison therefore also proves the order across actions.
    for (const auto& c : cases) {
        ASSERT_TRUE(winapi::testing::useTrayIcon(window.handle(), 3, c.action));
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return events().size() == expected.size(); }));
    }
    EXPECT_EQ(events(), expected);
    POINT anchor = winapi::testing::trayIconAnchor(window.handle(), 3);
    auto last = window.received(WM_USER).back();
    // The high word of `lParam` is the icon id given at add time.
    EXPECT_EQ(last.lParam >> 16, 3);
    // The anchor is packed x into the low word and y into the high word. For example, (10, 20)
    // gives 10 | 20 << 16 = 1310730.
    EXPECT_EQ(last.wParam, static_cast<WPARAM>(anchor.x | (anchor.y << 16)));
    POINT cursor{};
    GetCursorPos(&cursor);
    // Using the icon also moves the cursor to its anchor.
    EXPECT_EQ(cursor.x, anchor.x);
    EXPECT_EQ(cursor.y, anchor.y);
}

TEST_F(NotificationAreaTest, ResourcesFollowTheUserInterfaceLanguage)
{
    struct Case {
        const char* language;
        std::u16string first;
    };
    // `LANGUAGE` picks the resource language. The third case's language has no resources, so it
    // gets the English menu.
    for (const auto& c : {Case{"da_DK.UTF-8", u"&Ja"}, Case{"en_US.UTF-8", u"&Yes"}, Case{"de_DE.UTF-8", u"&Yes"}}) {
        winapi::testing::ScopedEnvironmentVariable language("LANGUAGE", c.language);
        HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(77));
        ASSERT_NE(menu, nullptr);
        HMENU popup = GetSubMenu(menu, 0);
        ASSERT_NE(popup, nullptr);
        // The popup's items are plain commands with no submenus of their own.
        EXPECT_EQ(GetSubMenu(popup, 0), nullptr);
        // A driver answering 0 chooses nothing, so showing the menu only records it.
        winapi::testing::ScopedMenuDriver driver([](const winapi::testing::PopupMenu&) { return 0u; });
        TrackPopupMenu(popup, TPM_BOTTOMALIGN, 5, 6, 0, window.handle(), nullptr);
        ASSERT_EQ(driver.shown().size(), 1u);
        EXPECT_EQ(driver.shown()[0].items[0].text, c.first) << c.language;
        EXPECT_TRUE(DestroyMenu(menu));
    }
    winapi::testing::ScopedEnvironmentVariable language("LANGUAGE", "da");
    HICON danish = LoadIconA(nullptr, MAKEINTRESOURCEA(78));
    EXPECT_NE(danish, nullptr);
    // The ANSI and wide loads of the same id give the same handle.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(78)), danish);
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(79)), nullptr);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(79)), nullptr);
    // The error is the one left by the last failed load, the menu with id 79.
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(NotificationAreaTest, APopupMenuPostsTheChosenCommandAfterClosingOrReturnsIt)
{
    HMENU popup = GetSubMenu(LoadMenuW(nullptr, MAKEINTRESOURCEW(77)), 0);
    {
        winapi::testing::ScopedMenuDriver driver([](const winapi::testing::PopupMenu&) { return 12u; });
        // Without `TPM_RETURNCMD` the call returns `TRUE` at once and posts `WM_COMMAND`. The post
        // arrives only when the queue is pumped, as the next two checks show.
        EXPECT_TRUE(TrackPopupMenu(popup, TPM_BOTTOMALIGN, 40, 50, 0, window.handle(), nullptr));
        EXPECT_TRUE(window.received(WM_COMMAND).empty());
        ASSERT_TRUE(winapi::testing::pumpUntil([&] { return !window.received(WM_COMMAND).empty(); }));
        EXPECT_EQ(window.received(WM_COMMAND)[0].wParam, 12u);
        auto shown = driver.shown().at(0);
        EXPECT_EQ(shown.owner, window.handle());
        EXPECT_EQ(shown.at.x, 40);
        EXPECT_EQ(shown.at.y, 50);
        EXPECT_EQ(shown.flags, TPM_BOTTOMALIGN);
        // With `TPM_RETURNCMD` the chosen id is returned and nothing is posted; the count at the
        // end relies on this.
        EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, window.handle(), nullptr), 12);
    }
    {
        winapi::testing::ScopedMenuDriver driver([](const winapi::testing::PopupMenu&) { return 0u; });
        // A dismissed menu still returns `TRUE` without the flag and 0 with it.
        EXPECT_TRUE(TrackPopupMenu(popup, 0, 0, 0, 0, window.handle(), nullptr));
        EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, window.handle(), nullptr), 0);
    }
    // Nobody to answer: the menu closes at once.
    EXPECT_EQ(TrackPopupMenu(popup, TPM_RETURNCMD, 0, 0, 0, window.handle(), nullptr), 0);
    winapi::testing::pumpPending();
    // Only the command of the first, non-returning call was posted.
    EXPECT_EQ(window.received(WM_COMMAND).size(), 1u);
}

} // namespace
