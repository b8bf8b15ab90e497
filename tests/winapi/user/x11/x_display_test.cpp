#include <gtest/gtest.h>

#include <thread>

#include "winapi/src/x11/x_display.h"
#include "winapi/testing/pump.h"
#include "x_desktop_fixture.h"

// Last: Xlib's macros (None, Bool ...) break other headers.
#include "x11_names.h"

namespace {

using namespace winapi::detail;

TEST(XDisplay, OpensTheSessionsDisplayOnThisThreadOnly)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(realDesktopWanted());
    ASSERT_TRUE(gtkReady());
    ASSERT_NE(xDisplay(), nullptr);
    bool elsewhere = true;
    std::thread([&] { elsewhere = gtkReady() || xDisplay() != nullptr; }).join();
    EXPECT_FALSE(elsewhere);
}

// The stand-in's loop runs GDK's event source, so raw X events reach the filters while a test
// (or GetMessageW) pumps.
TEST(XDisplay, FiltersSeeXEventsWhileTheLoopPumps)
{
    REQUIRE_X_SESSION();
    ASSERT_TRUE(gtkReady());
    Display* display = xDisplay();
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 100, 80, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    bool mapped = false;
    auto id = addXEventFilter([&](XEvent& event) {
        if (event.type == MapNotify && event.xmap.window == window) {
            mapped = true;
        }
        return false;
    });
    XMapWindow(display, window);
    XFlush(display);
    EXPECT_TRUE(winapi::testing::pumpUntil([&] { return mapped; }));
    removeXEventFilter(id);
    XDestroyWindow(display, window);
    XFlush(display);
}

} // namespace
