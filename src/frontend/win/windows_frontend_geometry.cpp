#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "src/frontend/win/windows_frontend.h"
#include "src/platform/platform.h"
#include "src/util/json_input.h"

namespace vx7::frontend::win {

namespace {

constexpr UINT defaultWidth = 640;
constexpr UINT defaultHeight = 650;
constexpr LONG collapsedStyles = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr UINT animationStepFlags = SWP_NOMOVE | SWP_NOACTIVATE;

AnimationClock animationClock = nullptr;

std::chrono::steady_clock::time_point animationNow()
{
    return animationClock != nullptr ? animationClock() : std::chrono::steady_clock::now();
}

// The words of the setting "position"; compared exactly, anything else is floating.
std::string_view positionModeWord(Docking docking)
{
    switch (docking) {
    case Docking::Left:
        return "left-sidebar";
    case Docking::Right:
        return "right-sidebar";
    case Docking::None:
        break;
    }
    return "floating";
}

Docking dockingFromPositionMode(std::string_view word)
{
    if (word == "left-sidebar") {
        return Docking::Left;
    }
    if (word == "right-sidebar") {
        return Docking::Right;
    }
    return Docking::None;
}

bool containsPoint(const RECT& rect, LONG x, LONG y)
{
    return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom;
}

// Whether the visible frame's top-left corner lies on a monitor, edges included.
bool cornerOnAMonitor(const std::vector<RECT>& monitors, const RECT& visible)
{
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const RECT& monitor) { return containsPoint(monitor, visible.left, visible.top); });
}

std::optional<RECT> workAreaOf(HMONITOR monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) {
        return std::nullopt;
    }
    return info.rcWork;
}

} // namespace

void setAnimationClock(AnimationClock clock) noexcept
{
    animationClock = clock;
}

float WindowsFrontend::easeInOutExpo(float t)
{
    if (t <= 0.0f) {
        return 0.0f;
    }
    if (t >= 1.0f) {
        return 1.0f;
    }
    if (2.0f * t < 1.0f) {
        return 0.5f * std::exp2(10.0f * (2.0f * t - 1.0f)) - 0.0005f;
    }
    return 0.50025f * (2.0f - std::exp2(-10.0f * (2.0f * t - 1.0f)));
}

void WindowsFrontend::restorePosition()
{
    RECT current{};
    GetWindowRect(window, &current);
    int x = current.left;
    int y = current.top;
    int width = static_cast<int>(scaleForDpi(defaultWidth));
    int height = static_cast<int>(scaleForDpi(defaultHeight));
    Docking mode = Docking::None;

    if (auto stored = platform::getSettingsValue("position")) {
        try {
            auto position = util::parseJson(*stored);
            // Each member in turn: what was read before a bad member stays in force.
            auto read = [&position](const char* name, int& value) {
                if (auto member = position.find(name); member != position.end()) {
                    value = util::jsonTruncatedInt32(*member);
                }
            };
            if (!position.is_object()) {
                throw nlohmann::json::type_error::create(302, "type must be object", nullptr);
            }
            read("x", x);
            read("y", y);
            read("width", width);
            read("height", height);
            mode = dockingFromPositionMode(position.value("mode", std::string("floating")));
        } catch (const nlohmann::json::exception& error) {
            SPDLOG_INFO("Ignoring the rest of the stored window position: {}", error.what());
        }
    }

    if (!isPositionValid(x, y, width, height)) {
        SPDLOG_INFO("Stored window position is not on a screen; using the default place and size");
        x = current.left;
        y = current.top;
        width = static_cast<int>(scaleForDpi(defaultWidth));
        height = static_cast<int>(scaleForDpi(defaultHeight));
    }
    SetWindowPos(window, insertAfter, x, y, width, height, 0);
    if (sidebar) {
        sidebar->dock(mode);
    }
}

void WindowsFrontend::savePosition()
{
    RECT rect{};
    Docking mode = Docking::None;
    if (sidebar && sidebar->docking() != Docking::None) {
        rect = sidebar->floatingRect();
        mode = sidebar->docking();
    } else {
        GetWindowRect(window, &rect);
    }
    nlohmann::json position{
        {"x", rect.left},
        {"y", rect.top},
        {"width", rect.right - rect.left},
        {"height", rect.bottom - rect.top},
        {"mode", positionModeWord(mode)},
    };
    platform::setSettingsValue("position", position.dump());
}

bool WindowsFrontend::isPositionValid(int x, int y, int width, int height)
{
    // An empty rectangle lies on no screen; one whose edges do not fit in 32 bits neither.
    const auto right = std::int64_t{x} + width;
    const auto bottom = std::int64_t{y} + height;
    if (width <= 0 || height <= 0 || right > std::numeric_limits<LONG>::max()
        || bottom > std::numeric_limits<LONG>::max()) {
        return false;
    }
    RECT rect{x, y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    auto workArea = workAreaOf(MonitorFromRect(&rect, MONITOR_DEFAULTTONULL));
    return workArea && workArea->left <= rect.left && rect.right <= workArea->right && workArea->top <= rect.top
        && rect.bottom <= workArea->bottom;
}

bool WindowsFrontend::setWindowPosition(int x, int y, int cx, int cy, UINT flags)
{
    if ((flags & SWP_NOZORDER) != 0 && insertAfter == HWND_TOPMOST) {
        // While the window stays on top, every change re-asserts it.
        flags &= ~SWP_NOZORDER;
    }
    if (!SetWindowPos(window, insertAfter, x, y, cx, cy, flags)) {
        SPDLOG_ERROR("Setting the Window position failed with error code: {}, flags: {}", GetLastError(), flags);
        return false;
    }
    return true;
}

void WindowsFrontend::refreshMonitors()
{
    // The callback has no context: it fills this list.
    static std::vector<RECT> collected;
    collected.clear();
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR, HDC, LPRECT monitorRect, LPARAM) -> BOOL {
            collected.push_back(*monitorRect);
            return TRUE;
        },
        0);
    monitorRects = std::move(collected);
}

void WindowsFrontend::onDisplayChange()
{
    refreshMonitors();
    if (window == nullptr || animationState != AnimationState::None || docking() != Docking::None
        || (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_MINIMIZE) != 0) {
        return;
    }
    RECT outer{};
    if (!GetWindowRect(window, &outer)) {
        return;
    }
    const auto m = frameMargins();
    RECT visible{outer.left + m.left, outer.top + m.top, outer.right - m.right, outer.bottom - m.bottom};
    if (cornerOnAMonitor(monitorRects, visible)) {
        return;
    }
    // Its monitor went away: the visible frame into the nearest work area, as far as it fits.
    auto workArea = workAreaOf(MonitorFromRect(&visible, MONITOR_DEFAULTTONEAREST));
    if (!workArea) {
        return;
    }
    const LONG left = std::max(workArea->left, std::min(visible.left, workArea->right - (visible.right - visible.left)));
    const LONG top = std::max(workArea->top, std::min(visible.top, workArea->bottom - (visible.bottom - visible.top)));
    SPDLOG_INFO("The window was on no screen after a display change; moved to {}, {}", left - m.left, top - m.top);
    setWindowPosition(left - m.left, top - m.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

FrameMargins WindowsFrontend::frameMargins()
{
    RECT frame{};
    RECT outer{};
    if (FAILED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof(frame)))
        || !GetWindowRect(window, &outer)) {
        return {};
    }
    return {frame.left - outer.left, frame.top - outer.top, outer.right - frame.right, outer.bottom - frame.bottom};
}

void WindowsFrontend::onWindowPosChanging(WINDOWPOS& pos)
{
    if (animationState == AnimationState::Collapsed) {
        // The strip can be neither moved nor resized.
        RECT current{};
        GetWindowRect(window, &current);
        pos.x = current.left;
        pos.y = current.top;
        pos.cx = current.right - current.left;
        pos.cy = current.bottom - current.top;
        return;
    }
    keepOnScreen(pos);
    if (sidebar) {
        sidebar->onWindowPosChanging(pos);
    }
}

void WindowsFrontend::keepOnScreen(WINDOWPOS& pos)
{
    if (monitorRects.empty()) {
        return;
    }
    const auto m = frameMargins();
    RECT visible{pos.x + m.left, pos.y + m.top, pos.x + pos.cx - m.right, pos.y + pos.cy - m.bottom};
    if (cornerOnAMonitor(monitorRects, visible)) {
        return;
    }
    auto workArea = workAreaOf(MonitorFromRect(&visible, MONITOR_DEFAULTTONEAREST));
    if (!workArea) {
        return;
    }
    if (visible.left < workArea->left) {
        pos.x = workArea->left - m.left;
    }
    if (visible.top < workArea->top) {
        pos.y = workArea->top - m.top;
    }
}

void WindowsFrontend::collapseToEdge()
{
    if (animationState == AnimationState::Collapsing || animationState == AnimationState::Collapsed
        || insertAfter == HWND_NOTOPMOST || docking() != Docking::None) {
        return;
    }
    RECT outer{};
    GetWindowRect(window, &outer);
    const auto m = frameMargins();
    auto workArea = workAreaOf(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    if (!workArea) {
        return;
    }
    const WindowSize size{outer.right - outer.left, outer.bottom - outer.top};
    WindowSize target;
    if (outer.top + m.top == workArea->top) {
        target = {size.width, m.top + collapsedThickness};
    } else if (outer.left + m.left == workArea->left) {
        target = {m.left + collapsedThickness, size.height};
    } else {
        return;
    }
    // An interrupted expansion keeps the size the window had before it first collapsed.
    if (animationState != AnimationState::Expanding) {
        restoreRect = outer;
    }
    animationFrom = size;
    animationTo = target;
    SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & ~collapsedStyles);
    animationStart = animationNow();
    animationEnd = animationStart + animationDuration;
    animationState = AnimationState::Collapsing;
    SetTimer(window, animationTimerId, animationTimerPeriodMs, nullptr);
}

void WindowsFrontend::expandFromEdge()
{
    if (animationState != AnimationState::Collapsing && animationState != AnimationState::Collapsed) {
        return;
    }
    RECT outer{};
    GetWindowRect(window, &outer);
    animationFrom = {outer.right - outer.left, outer.bottom - outer.top};
    animationTo = {restoreRect.right - restoreRect.left, restoreRect.bottom - restoreRect.top};
    animationStart = animationNow();
    animationEnd = animationStart + animationDuration;
    animationState = AnimationState::Expanding;
    SetTimer(window, animationTimerId, animationTimerPeriodMs, nullptr);
}

void WindowsFrontend::onTimer()
{
    const auto now = animationNow();
    if (now >= animationEnd) {
        if (animationState == AnimationState::Expanding) {
            animationState = AnimationState::None;
            SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) | collapsedStyles);
        }
        setWindowPosition(0, 0, animationTo.width, animationTo.height, animationStepFlags);
        KillTimer(window, animationTimerId);
        if (animationState == AnimationState::Collapsing) {
            animationState = AnimationState::Collapsed;
        }
        return;
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto elapsed = duration_cast<milliseconds>(now - animationStart).count();
    const auto total = duration_cast<milliseconds>(animationEnd - animationStart).count();
    const float e = easeInOutExpo(static_cast<float>(elapsed) / static_cast<float>(total));
    const int width =
        animationFrom.width + static_cast<int>(static_cast<float>(animationTo.width - animationFrom.width) * e);
    const int height =
        animationFrom.height + static_cast<int>(static_cast<float>(animationTo.height - animationFrom.height) * e);
    setWindowPosition(0, 0, width, height, animationStepFlags);
}

} // namespace vx7::frontend::win
