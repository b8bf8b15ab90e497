/*
 * Docks the tests' window as a desktop toolbar 300 pixels wide at the right edge of the screen,
 * through the app-bar messages, and then pumps until the X side shows it there. The right value of
 * 300 in the `_NET_WM_STRUT_PARTIAL` property reserves that strip, and the client area has to come
 * to lie at the screen's right edge.
 */
#include "x_docking_fixture.h"

#include "winapi/testing/pump.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace winapi::testing {

APPBARDATA placeToolbarOnTheRight(HWND window, const RECT& area)
{
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uCallbackMessage = WM_APP + 1;
    EXPECT_TRUE(SHAppBarMessage(ABM_NEW, &data));
    data.rc = area;
    data.uEdge = ABE_RIGHT;
    SHAppBarMessage(ABM_QUERYPOS, &data);
    // The toolbar's left edge is counted back 300 pixels from the right edge that `ABM_QUERYPOS`
    // returned, so a right edge of 1920 gives a left edge of 1620.
    data.rc.left = data.rc.right - 300;
    SHAppBarMessage(ABM_SETPOS, &data);
    SetWindowPos(window, HWND_TOPMOST, data.rc.left, data.rc.top, 300, data.rc.bottom - data.rc.top,
                 SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
    return data;
}

void XDockingTest::dockOnTheRight(Docked& dock)
{
    GetWindowRect(GetDesktopWindow(), &dock.screen);
    dock.data = placeToolbarOnTheRight(window, dock.screen);
    GetWindowRect(window, &dock.docked);
    heldPlace() = dock.docked;
    ASSERT_TRUE(pumpUntilProperty("_NET_WM_STRUT_PARTIAL", "= 0, 300, 0, 0,"));
    ASSERT_TRUE(winapi::testing::pumpUntil([&] {
        dock.inStrip = xClientOnScreen();
        // The right edge must lie within the screen's last 20 pixels: with a screen right of 1920,
        // anything from 1901 to 1920 passes.
        return dock.inStrip.right > dock.screen.right - 20 && dock.inStrip.right <= dock.screen.right;
    })) << xClientOnScreen().left;
}

} // namespace winapi::testing
