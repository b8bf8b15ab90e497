// Application desktop toolbars: strips along an edge of a monitor that its work area leaves out,
// each at most half of what is free across its edge.

#include <algorithm>

#include "winapi/src/desktop_model.h"
#include "winapi/src/x11/windows/x_desktop.h"

using namespace winapi::detail;

namespace {

bool vertical(UINT edge)
{
    return edge == ABE_LEFT || edge == ABE_RIGHT;
}

// What is left for a bar along the edge of its monitor: the monitor's work area without the strips
// of the other bars on it (the taskbar is already out of it). Along the same edge, the bars placed
// first lie nearer the screen's edge.
RECT freeArea(const Desktop& desktop, const MonitorRecord& monitor, HWND bar, UINT edge)
{
    RECT free = monitor.baseWork;
    auto self = std::ranges::find(desktop.appBars, bar, &AppBarRecord::window);
    uint64_t placedAt = self != desktop.appBars.end() && self->placed ? self->placedAt : UINT64_MAX;
    for (const auto& other : desktop.appBars) {
        if (other.window == bar || !other.placed || (other.edge == edge && other.placedAt > placedAt)
            || &desktop.monitorOf(other) != &monitor) {
            continue;
        }
        excludeBar(free, other);
    }
    return free;
}

// Moves the rectangle's edge along uEdge past the taskbar and the other bars, and keeps it within
// the free area across and on its monitor (the one it lies on most, the primary one when it lies
// on none), however wide it was asked. A strip reserved takes at most half of what is free on its
// monitor across its edge: other programs always keep a work area, and a window made as wide as its
// monitor (by the window manager, or by another program) never takes it all. A query is told the
// whole free area, as the bar sets its own width after it.
void narrow(const Desktop& desktop, HWND bar, UINT edge, RECT& rc, bool reserving)
{
    const auto* on = desktop.monitorFromRect(rc, MONITOR_DEFAULTTOPRIMARY);
    const auto& monitor = on ? *on : desktop.primary();
    RECT free = freeArea(desktop, monitor, bar, edge);
    auto widest = [&](LONG span) { return reserving ? span / 2 : span; };
    if (vertical(edge)) {
        LONG most = widest(free.right - free.left);
        rc.top = std::max(rc.top, free.top);
        rc.bottom = std::min(rc.bottom, free.bottom);
        if (edge == ABE_LEFT) {
            LONG shift = std::max<LONG>(0, free.left - rc.left);
            rc.left += shift;
            rc.right = std::clamp(rc.right, rc.left, rc.left + most);
        } else {
            LONG shift = std::max<LONG>(0, rc.right - free.right);
            rc.right -= shift;
            rc.left = std::clamp(rc.left, rc.right - most, rc.right);
        }
    } else {
        LONG most = widest(free.bottom - free.top);
        rc.left = std::max(rc.left, free.left);
        rc.right = std::min(rc.right, free.right);
        if (edge == ABE_TOP) {
            rc.top = std::max(rc.top, free.top);
            rc.bottom = std::clamp(rc.bottom, rc.top, rc.top + most);
        } else {
            rc.bottom = std::min(rc.bottom, free.bottom);
            rc.top = std::clamp(rc.top, rc.bottom - most, rc.bottom);
        }
    }
    const RECT& area = monitor.rect;
    rc.left = std::clamp(rc.left, area.left, area.right);
    rc.right = std::clamp(rc.right, area.left, area.right);
    rc.top = std::clamp(rc.top, area.top, area.bottom);
    rc.bottom = std::clamp(rc.bottom, area.top, area.bottom);
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data)
{
    if (!data || data->cbSize != sizeof(APPBARDATA)) {
        return FALSE;
    }
    auto& desktop = Desktop::instance();
    std::vector<AppBarRecord> notify;
    {
        std::lock_guard lock(desktop.mutex);
        auto bar = std::ranges::find(desktop.appBars, data->hWnd, &AppBarRecord::window);
        bool registered = bar != desktop.appBars.end();
        switch (message) {
        case ABM_NEW:
            if (registered || !WindowTable::instance().find(data->hWnd)) {
                return FALSE;
            }
            desktop.appBars.push_back(AppBarRecord{data->hWnd, data->uCallbackMessage, ABE_LEFT, {}, false});
            return TRUE;
        case ABM_REMOVE:
            // Also for a window that is gone: only the handle is compared.
            if (!registered) {
                return FALSE;
            }
            if (bar->placed) {
                std::ranges::copy_if(desktop.appBars, std::back_inserter(notify),
                                     [&](const AppBarRecord& other) { return other.window != data->hWnd; });
            }
            desktop.appBars.erase(bar);
            desktop.recomputeWorkArea();
            break;
        case ABM_QUERYPOS:
            if (!registered || data->uEdge > ABE_BOTTOM) {
                return FALSE;
            }
            narrow(desktop, data->hWnd, data->uEdge, data->rc, false);
            return TRUE;
        case ABM_SETPOS: {
            if (!registered || data->uEdge > ABE_BOTTOM) {
                return FALSE;
            }
            narrow(desktop, data->hWnd, data->uEdge, data->rc, true);
            bool changed = !bar->placed || bar->edge != data->uEdge || !sameRect(bar->rect, data->rc);
            if (!bar->placed || bar->edge != data->uEdge) {
                bar->placedAt = ++desktop.appBarPlacements;
            }
            bar->edge = data->uEdge;
            bar->rect = data->rc;
            bar->placed = true;
            desktop.recomputeWorkArea();
            if (changed) {
                std::ranges::copy_if(desktop.appBars, std::back_inserter(notify),
                                     [&](const AppBarRecord& other) { return other.window != data->hWnd; });
            }
            break;
        }
        default:
            return FALSE;
        }
    }
    xAppBarsChanged();
    // Only a change tells the other bars, so that bars answering with ABM_SETPOS come to rest.
    for (const auto& other : notify) {
        notifyWindow(other.window, other.callbackMessage, ABN_POSCHANGED, 0);
    }
    return TRUE;
}
