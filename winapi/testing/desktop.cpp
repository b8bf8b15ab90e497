#include "winapi/testing/desktop.h"

#include <algorithm>
#include <utility>

#include "winapi/src/desktop_model.h"

namespace winapi::testing {

using winapi::detail::Desktop;
using winapi::detail::MonitorRecord;
using winapi::detail::WindowTable;

namespace {

constexpr std::u16string_view otherProgramClass = u"vx7.testing.OtherProgram";

std::vector<HWND>& driverAppBars()
{
    static std::vector<HWND> bars;
    return bars;
}

LRESULT otherProgramProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* handler = reinterpret_cast<OtherProgramWindow::Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (handler && *handler) {
        if (auto answer = (*handler)(window, message, wParam, lParam)) {
            return *answer;
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND createOtherProgramWindow(RECT rect, DWORD style, void* param)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = otherProgramProc;
    std::u16string name(otherProgramClass);
    windowClass.lpszClassName = name.c_str();
    // Registered by an earlier window already: fine.
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, name.c_str(), u"Other program", style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, param);
    if (auto record = WindowTable::instance().find(window)) {
        record->otherProgram = true;
    }
    return window;
}

void closeDriverBars()
{
    for (HWND bar : std::exchange(driverAppBars(), {})) {
        removeAppBar(bar);
    }
}

} // namespace

void resetDesktop()
{
    closeFullScreenProgram();
    closeDriverBars();
    auto& desktop = Desktop::instance();
    {
        std::lock_guard lock(desktop.mutex);
        desktop.defaultPosition = POINT{100, 100};
        desktop.setDefaultMonitors();
    }
}

void setMonitors(std::vector<Monitor> monitors)
{
    std::vector<MonitorRecord> records;
    for (const auto& monitor : monitors) {
        MonitorRecord record;
        record.rect = monitor.rect;
        record.baseWork = monitor.work;
        record.dpi = monitor.dpi;
        record.primary = monitor.primary;
        records.push_back(record);
    }
    {
        auto& desktop = Desktop::instance();
        std::lock_guard lock(desktop.mutex);
        desktop.replaceMonitors(std::move(records));
    }
    winapi::detail::announceDisplayChange();
}

std::vector<Monitor> monitors()
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    std::vector<Monitor> result;
    for (const auto& record : desktop.monitors) {
        result.push_back(Monitor{record.rect, record.baseWork, record.dpi, record.primary});
    }
    return result;
}

void setDefaultWindowPosition(POINT topLeft)
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    desktop.defaultPosition = topLeft;
}

std::optional<WindowState> windowState(HWND handle)
{
    auto window = WindowTable::instance().find(handle);
    if (!window || window->destroying || window->isRemote()) {
        return std::nullopt;
    }
    WindowState state;
    GetClientRect(handle, &state.client);
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    state.rect = window->rect;
    state.style = window->style;
    state.exStyle = window->exStyle;
    state.visible = window->style & WS_VISIBLE;
    state.minimized = window->style & WS_MINIMIZE;
    state.topmost = window->exStyle & WS_EX_TOPMOST;
    state.active = state.foreground = desktop.active == handle;
    state.dpi = window->dpi;
    state.icon = window->icons[ICON_BIG].load();
    return state;
}

std::vector<HWND> zOrder()
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    return desktop.zOrder;
}

void userActivate(HWND window)
{
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
}

void userMoveResize(HWND window, RECT rect)
{
    userActivate(window);
    RECT current{};
    GetWindowRect(window, &current);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (width == current.right - current.left && height == current.bottom - current.top) {
        flags |= SWP_NOSIZE;
    } else {
        // The sizing loop keeps the tracking rectangle within the window's tracking sizes.
        MINMAXINFO info = winapi::detail::defaultMinMaxInfo(*WindowTable::instance().find(window));
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        width = std::max<int>(width, info.ptMinTrackSize.x);
        height = std::max<int>(height, info.ptMinTrackSize.y);
    }
    SetWindowPos(window, nullptr, rect.left, rect.top, width, height, flags);
}

void userMove(HWND window, int x, int y)
{
    RECT current{};
    GetWindowRect(window, &current);
    userMoveResize(window, RECT{x, y, x + current.right - current.left, y + current.bottom - current.top});
}

void userClose(HWND window)
{
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void userMinimize(HWND window)
{
    SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

OtherProgramWindow::OtherProgramWindow(RECT rect, Handler handler) : handler_(std::move(handler))
{
    window_ = createOtherProgramWindow(rect, WS_OVERLAPPEDWINDOW, &handler_);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
}

OtherProgramWindow::~OtherProgramWindow()
{
    DestroyWindow(window_);
}

void OtherProgramWindow::activate()
{
    userActivate(window_);
}

namespace {

HWND& fullScreenWindow()
{
    static HWND window = nullptr;
    return window;
}

void tellBars(WPARAM code, LPARAM lParam)
{
    for (const auto& bar : appBars()) {
        winapi::detail::notifyWindow(bar.window, bar.callbackMessage, code, lParam);
    }
}

} // namespace

void openFullScreenProgram()
{
    if (fullScreenWindow()) {
        return;
    }
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    fullScreenWindow() = createOtherProgramWindow(screen, WS_POPUP, nullptr);
    ShowWindow(fullScreenWindow(), SW_SHOW);
    tellBars(ABN_FULLSCREENAPP, TRUE);
}

void closeFullScreenProgram()
{
    if (!fullScreenWindow()) {
        return;
    }
    DestroyWindow(std::exchange(fullScreenWindow(), nullptr));
    tellBars(ABN_FULLSCREENAPP, FALSE);
}

HWND addAppBar(UINT edge, int thickness)
{
    RECT screen{};
    GetWindowRect(GetDesktopWindow(), &screen);
    HWND bar = createOtherProgramWindow(RECT{}, WS_POPUP, nullptr);
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = bar;
    data.uCallbackMessage = WM_APP;
    SHAppBarMessage(ABM_NEW, &data);
    data.uEdge = edge;
    data.rc = screen;
    SHAppBarMessage(ABM_QUERYPOS, &data);
    switch (edge) {
    case ABE_LEFT:
        data.rc.right = data.rc.left + thickness;
        break;
    case ABE_TOP:
        data.rc.bottom = data.rc.top + thickness;
        break;
    case ABE_RIGHT:
        data.rc.left = data.rc.right - thickness;
        break;
    default:
        data.rc.top = data.rc.bottom - thickness;
        break;
    }
    SHAppBarMessage(ABM_SETPOS, &data);
    SetWindowPos(bar, HWND_TOPMOST, data.rc.left, data.rc.top, data.rc.right - data.rc.left,
                 data.rc.bottom - data.rc.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    driverAppBars().push_back(bar);
    return bar;
}

void removeAppBar(HWND bar)
{
    APPBARDATA data{};
    data.cbSize = sizeof data;
    data.hWnd = bar;
    SHAppBarMessage(ABM_REMOVE, &data);
    std::erase(driverAppBars(), bar);
    DestroyWindow(bar);
}

std::vector<AppBar> appBars()
{
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    std::vector<AppBar> bars;
    for (const auto& record : desktop.appBars) {
        bars.push_back(AppBar{record.window, record.callbackMessage, record.edge, record.rect});
    }
    return bars;
}

ScopedManualWindowClock::ScopedManualWindowClock()
{
    winapi::detail::setManualWindowTimerClock(true);
}

ScopedManualWindowClock::~ScopedManualWindowClock()
{
    winapi::detail::setManualWindowTimerClock(false);
}

void ScopedManualWindowClock::advance(std::chrono::milliseconds by)
{
    winapi::detail::advanceManualWindowTimerClock(by);
}

std::chrono::steady_clock::time_point ScopedManualWindowClock::now() const
{
    return winapi::detail::windowTimerNow();
}

} // namespace winapi::testing
