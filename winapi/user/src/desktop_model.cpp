#include "winapi/src/desktop_model.h"

#include <algorithm>
#include <limits>

#include "winapi/src/event_loop.h"
#include "winapi/src/x11/windows/x_desktop.h"

namespace winapi::detail {

namespace {

LONG distance(const RECT& rect, POINT point)
{
    LONG dx = point.x < rect.left ? rect.left - point.x : point.x >= rect.right ? point.x - rect.right + 1 : 0;
    LONG dy = point.y < rect.top ? rect.top - point.y : point.y >= rect.bottom ? point.y - rect.bottom + 1 : 0;
    return std::max(dx, dy);
}

LONG gap(const RECT& a, const RECT& b)
{
    LONG dx = std::max({a.left - b.right, b.left - a.right, 0});
    LONG dy = std::max({a.top - b.bottom, b.top - a.bottom, 0});
    return std::max(dx, dy);
}

bool contains(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

} // namespace

Desktop& Desktop::instance()
{
    // Never destroyed: windows of threads that end during exit still reach it.
    static auto* desktop = new Desktop;
    return *desktop;
}

Desktop::Desktop()
{
    setDefaultMonitors();
}

void Desktop::setDefaultMonitors()
{
    MonitorRecord screen;
    screen.rect = RECT{0, 0, 1920, 1080};
    screen.baseWork = RECT{0, 0, 1920, 1040};
    screen.primary = true;
    replaceMonitors({screen});
}

void Desktop::replaceMonitors(std::vector<MonitorRecord> records)
{
    if (records.empty()) {
        return;
    }
    if (std::ranges::none_of(records, &MonitorRecord::primary)) {
        records.front().primary = true;
    }
    bool primaryFound = false;
    ++monitorGeneration_;
    for (std::size_t i = 0; i < records.size(); ++i) {
        auto& record = records[i];
        record.primary = record.primary && !primaryFound;
        primaryFound = primaryFound || record.primary;
        // Handles of an earlier monitor set stay invalid.
        record.handle = reinterpret_cast<HMONITOR>(0x100000 + monitorGeneration_ * 0x100 + i * 2);
        record.work = record.baseWork;
    }
    monitors = std::move(records);
    recomputeWorkArea();
}

const MonitorRecord* Desktop::findMonitor(HMONITOR handle) const
{
    auto it = std::ranges::find(monitors, handle, &MonitorRecord::handle);
    return it == monitors.end() ? nullptr : &*it;
}

const MonitorRecord& Desktop::primary() const
{
    auto it = std::ranges::find_if(monitors, &MonitorRecord::primary);
    return it == monitors.end() ? monitors.front() : *it;
}

const MonitorRecord* Desktop::monitorFromRect(const RECT& rect, DWORD flags) const
{
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        return monitorFromPoint(POINT{rect.left, rect.top}, flags);
    }
    const MonitorRecord* best = nullptr;
    LONG bestArea = 0;
    for (const auto& monitor : monitors) {
        LONG overlap = area(monitor.rect, rect);
        if (overlap > bestArea) {
            best = &monitor;
            bestArea = overlap;
        }
    }
    if (best || flags == MONITOR_DEFAULTTONULL) {
        return best;
    }
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        return &primary();
    }
    LONG nearest = std::numeric_limits<LONG>::max();
    for (const auto& monitor : monitors) {
        LONG apart = gap(monitor.rect, rect);
        if (apart < nearest) {
            best = &monitor;
            nearest = apart;
        }
    }
    return best;
}

const MonitorRecord* Desktop::monitorFromPoint(POINT point, DWORD flags) const
{
    for (const auto& monitor : monitors) {
        if (contains(monitor.rect, point)) {
            return &monitor;
        }
    }
    if (flags == MONITOR_DEFAULTTONULL) {
        return nullptr;
    }
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        return &primary();
    }
    const MonitorRecord* best = nullptr;
    LONG nearest = std::numeric_limits<LONG>::max();
    for (const auto& monitor : monitors) {
        LONG apart = distance(monitor.rect, point);
        if (apart < nearest) {
            best = &monitor;
            nearest = apart;
        }
    }
    return best;
}

const MonitorRecord& Desktop::monitorOf(const AppBarRecord& bar) const
{
    const auto* monitor = monitorFromRect(bar.rect, MONITOR_DEFAULTTOPRIMARY);
    return monitor ? *monitor : primary();
}

void Desktop::recomputeWorkArea()
{
    for (auto& monitor : monitors) {
        monitor.work = monitor.baseWork;
        for (const auto& bar : appBars) {
            if (bar.placed && &monitorOf(bar) == &monitor) {
                excludeBar(monitor.work, bar);
            }
        }
    }
}

void Desktop::raise(HWND window, bool topmost)
{
    std::erase(zOrder, window);
    // Topmost windows stay in front of all others.
    auto at = zOrder.begin();
    if (!topmost) {
        at = std::ranges::find_if(zOrder, [](HWND other) {
            auto found = WindowTable::instance().find(other);
            return !found || !(found->exStyle & WS_EX_TOPMOST);
        });
    }
    zOrder.insert(at, window);
}

void Desktop::lower(HWND window)
{
    std::erase(zOrder, window);
    zOrder.push_back(window);
}

void Desktop::forget(HWND window)
{
    std::erase(zOrder, window);
    if (active == window) {
        active = nullptr;
    }
}

bool isTopLevel(const Window& window)
{
    return !window.isRemote() && !window.messageOnly && !(window.style & WS_CHILD) && window.windowClass;
}

LONG scaled(LONG value, UINT dpi)
{
    return static_cast<LONG>(static_cast<int64_t>(value) * dpi / USER_DEFAULT_SCREEN_DPI);
}

Frame frameOf(DWORD style, UINT dpi)
{
    Frame frame;
    if (style & WS_CHILD) {
        return frame;
    }
    LONG border = (style & WS_THICKFRAME) ? scaled(8, dpi) : (style & WS_CAPTION) ? scaled(1, dpi) : 0;
    frame.left = frame.right = frame.bottom = frame.top = border;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        frame.top += scaled(23, dpi);
    }
    return frame;
}

Frame invisibleBorderOf(DWORD style, UINT dpi)
{
    Frame frame;
    if ((style & WS_THICKFRAME) && !(style & WS_CHILD)) {
        frame.left = frame.right = frame.bottom = scaled(7, dpi);
    }
    return frame;
}

LONG area(const RECT& a, const RECT& b)
{
    LONG width = std::min(a.right, b.right) - std::max(a.left, b.left);
    LONG height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

void notifyWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto window = WindowTable::instance().find(handle);
    if (!window || window->isRemote()) {
        return;
    }
    auto loop = window->loop.lock();
    if (loop && loop->isOwnerThread()) {
        callWindowProc(handle, message, wParam, lParam);
    } else if (loop) {
        loop->postMessage(MSG{handle, message, wParam, lParam, 0, {}, 0});
    }
}

void activateWindow(HWND handle)
{
    auto& desktop = Desktop::instance();
    HWND previous = nullptr;
    {
        std::lock_guard lock(desktop.mutex);
        previous = desktop.active;
        if (auto window = WindowTable::instance().find(handle)) {
            desktop.raise(handle, window->exStyle & WS_EX_TOPMOST);
        }
        if (previous == handle) {
            // Raised on the screen too: a window already active in here may be behind others there.
            xWindowActivated(handle);
            return;
        }
        desktop.active = handle;
    }
    xWindowActivated(handle);
    if (previous) {
        auto old = WindowTable::instance().find(previous);
        WPARAM minimized = old && (old->style & WS_MINIMIZE) ? 1 : 0;
        notifyWindow(previous, WM_ACTIVATE, (minimized << 16) | WA_INACTIVE, reinterpret_cast<LPARAM>(handle));
    }
    if (handle) {
        notifyWindow(handle, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    }
}

void activateNextAfter(HWND handle)
{
    auto& desktop = Desktop::instance();
    auto& table = WindowTable::instance();
    auto leaving = table.find(handle);
    HWND next = nullptr;
    {
        std::lock_guard lock(desktop.mutex);
        if (desktop.active != handle) {
            return;
        }
        for (HWND candidate : desktop.zOrder) {
            auto window = table.find(candidate);
            if (candidate != handle && window && !window->destroying && (window->style & WS_VISIBLE)
                && !(window->style & WS_MINIMIZE) && leaving && window->threadId == leaving->threadId) {
                next = candidate;
                break;
            }
        }
    }
    activateWindow(next);
}

void announceDisplayChange()
{
    std::vector<HWND> windows;
    LPARAM size = 0;
    {
        auto& desktop = Desktop::instance();
        std::lock_guard lock(desktop.mutex);
        windows = desktop.zOrder;
        const auto& rect = desktop.primary().rect;
        size = ((rect.bottom - rect.top) << 16) | ((rect.right - rect.left) & 0xFFFF);
    }
    for (HWND window : windows) {
        notifyWindow(window, WM_DISPLAYCHANGE, 32, size);
    }
    for (HWND window : windows) {
        updateDpi(window);
    }
}

void updateDpi(HWND handle)
{
    auto window = WindowTable::instance().find(handle);
    if (!window || !isTopLevel(*window) || (window->style & WS_MINIMIZE)) {
        return;
    }
    UINT before = window->dpi;
    UINT after = before;
    {
        auto& desktop = Desktop::instance();
        std::lock_guard lock(desktop.mutex);
        const auto* monitor = desktop.monitorFromRect(window->rect, MONITOR_DEFAULTTONEAREST);
        after = monitor ? monitor->dpi : before;
        window->dpi = after;
    }
    if (after == before) {
        return;
    }
    // The same size in physical terms at the new DPI, the top-left corner kept.
    RECT suggested = window->rect;
    suggested.right = suggested.left + static_cast<LONG>(static_cast<int64_t>(window->rect.right - window->rect.left) * after / before);
    suggested.bottom = suggested.top + static_cast<LONG>(static_cast<int64_t>(window->rect.bottom - window->rect.top) * after / before);
    SendMessageW(handle, WM_DPICHANGED, (static_cast<WPARAM>(after) << 16) | after, reinterpret_cast<LPARAM>(&suggested));
}

namespace {

struct DestroyHooks {
    std::mutex mutex;
    std::vector<WindowDestroyHook> hooks;
};

DestroyHooks& destroyHooks()
{
    static auto* hooks = new DestroyHooks;
    return *hooks;
}

} // namespace

void addWindowDestroyHook(WindowDestroyHook hook)
{
    std::lock_guard lock(destroyHooks().mutex);
    destroyHooks().hooks.push_back(std::move(hook));
}

void windowDestroying(HWND window)
{
    std::vector<WindowDestroyHook> hooks;
    {
        std::lock_guard lock(destroyHooks().mutex);
        hooks = destroyHooks().hooks;
    }
    for (auto& hook : hooks) {
        hook(window);
    }
}

} // namespace winapi::detail
