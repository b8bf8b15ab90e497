#include "x_window_fixture.h"

#include <algorithm>

#include "winapi/testing/pump.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"

namespace winapi::testing {

namespace {

constexpr uint32_t windowIconPixels[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
constexpr winapi::resources::IconImage windowIconImages[] = {{2, windowIconPixels}};
constexpr winapi::resources::IconGroup icon{91, 0x0409, windowIconImages};
[[maybe_unused]] const bool windowIconAdded = winapi::resources::addIcon(icon);

constexpr int minimumWidth = 300;
constexpr int minimumHeight = 200;

void placeSidebar(HWND window)
{
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uEdge = ABE_RIGHT;
    GetWindowRect(GetDesktopWindow(), &data.rc);
    SHAppBarMessage(ABM_QUERYPOS, &data);
    RECT current{};
    GetWindowRect(window, &current);
    data.rc.left = data.rc.right - (current.right - current.left);
    SHAppBarMessage(ABM_SETPOS, &data);
    sidebar().repositioning = true;
    SetWindowPos(window, HWND_TOPMOST, data.rc.left, data.rc.top, data.rc.right - data.rc.left,
                 data.rc.bottom - data.rc.top, SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
    sidebar().repositioning = false;
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received().push_back(message);
    bool sidebarHolds = sidebar().docked && !sidebar().repositioning;
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT{minimumWidth, minimumHeight};
        return 0;
    }
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_WINDOWPOSCHANGING:
        if (sidebarHolds) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            RECT current{};
            GetWindowRect(window, &current);
            pos->x = current.left;
            pos->y = current.top;
            pos->cy = current.bottom - current.top;
            return 0;
        }
        if (const auto& place = heldPlace()) {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            pos->x = place->left;
            pos->y = place->top;
            pos->cx = place->right - place->left;
            pos->cy = place->bottom - place->top;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_WINDOWPOSCHANGED:
        if (sidebarHolds) {
            placeSidebar(window);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

std::vector<UINT>& received()
{
    static std::vector<UINT> messages;
    return messages;
}

std::optional<RECT>& heldPlace()
{
    static std::optional<RECT> place;
    return place;
}

Sidebar& sidebar()
{
    static Sidebar state;
    return state;
}

bool receivedAny(UINT message)
{
    return std::ranges::count(received(), message) > 0;
}

bool exists(HWND window)
{
    RECT rect{};
    return GetWindowRect(window, &rect) != FALSE;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void XWindowTest::setUpUnder(std::optional<vx7::testing::XSession::WindowManager> manager, std::optional<bool> twoMonitors)
{
    REQUIRE_X_SESSION(manager, twoMonitors);
    session = xSession();
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(91));
        windowClass.lpszClassName = u"XWindowTestClass";
        ASSERT_NE(RegisterClassExW(&windowClass), 0);
        registered = true;
    }
    received().clear();
    heldPlace().reset();
    sidebar() = {};
    window = CreateWindowExW(0, u"XWindowTestClass", u"Vindue – ørn", WS_OVERLAPPEDWINDOW, 100, 120, 640, 480,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    ASSERT_TRUE(pumpUntil([&] { return !findXWindow().empty(); }));
    xWindow = findXWindow();
}

void XWindowTest::TearDown()
{
    sidebar() = {};
    if (window && exists(window)) {
        DestroyWindow(window);
    }
}

std::string XWindowTest::findXWindow() const
{
    auto found = session->xdotool({"search", "--onlyvisible", "--class", "XWindowTestClass"});
    if (!found || found->empty()) {
        return {};
    }
    return found->substr(0, found->find('\n'));
}

RECT XWindowTest::xClientOnScreen() const
{
    Display* display = session->connection();
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    ::Window id = std::stoul(xWindow);
    if (!XGetWindowAttributes(display, id, &attributes)
        || !XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        return RECT{};
    }
    return RECT{x, y, x + attributes.width, y + attributes.height};
}

bool XWindowTest::pumpUntilProperty(const std::string& name, const std::string& text, bool present)
{
    return pumpUntil([&] { return (property(name).find(text) != std::string::npos) == present; });
}

} // namespace winapi::testing
