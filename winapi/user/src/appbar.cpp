// Application desktop toolbars: strips along an edge of the primary monitor that the work area
// leaves out.

#include <algorithm>

#include "winapi/src/desktop_model.h"
#include "winapi/src/x11/x_desktop.h"

using namespace winapi::detail;

namespace {

bool vertical(UINT edge)
{
    return edge == ABE_LEFT || edge == ABE_RIGHT;
}

// What is left for a bar along the edge: the primary monitor's work area without the strips of
// the other bars (the taskbar is already out of it). Along the same edge, the bars placed first
// lie nearer the screen's edge.
RECT freeArea(const Desktop& desktop, HWND bar, UINT edge)
{
    RECT free = desktop.primary().baseWork;
    auto self = std::ranges::find(desktop.appBars, bar, &AppBarRecord::window);
    uint64_t placedAt = self != desktop.appBars.end() && self->placed ? self->placedAt : UINT64_MAX;
    for (const auto& other : desktop.appBars) {
        if (other.window == bar || !other.placed || (other.edge == edge && other.placedAt > placedAt)) {
            continue;
        }
        excludeBar(free, other);
    }
    return free;
}

// All the monitors together.
RECT screenOf(const Desktop& desktop)
{
    RECT screen = desktop.primary().rect;
    for (const auto& monitor : desktop.monitors) {
        screen = RECT{std::min(screen.left, monitor.rect.left), std::min(screen.top, monitor.rect.top),
                      std::max(screen.right, monitor.rect.right), std::max(screen.bottom, monitor.rect.bottom)};
    }
    return screen;
}

// Moves the rectangle's edge along uEdge past the taskbar and the other bars, and keeps it
// within the free area across and on the screen, however wide it was asked.
void narrow(const Desktop& desktop, HWND bar, UINT edge, RECT& rc)
{
    RECT free = freeArea(desktop, bar, edge);
    if (vertical(edge)) {
        rc.top = std::max(rc.top, free.top);
        rc.bottom = std::min(rc.bottom, free.bottom);
        if (edge == ABE_LEFT) {
            LONG shift = std::max<LONG>(0, free.left - rc.left);
            rc.left += shift;
            rc.right = std::max(rc.right, rc.left);
        } else {
            LONG shift = std::max<LONG>(0, rc.right - free.right);
            rc.right -= shift;
            rc.left = std::min(rc.left, rc.right);
        }
    } else {
        rc.left = std::max(rc.left, free.left);
        rc.right = std::min(rc.right, free.right);
        if (edge == ABE_TOP) {
            rc.top = std::max(rc.top, free.top);
            rc.bottom = std::max(rc.bottom, rc.top);
        } else {
            rc.bottom = std::min(rc.bottom, free.bottom);
            rc.top = std::min(rc.top, rc.bottom);
        }
    }
    RECT screen = screenOf(desktop);
    rc.left = std::clamp(rc.left, screen.left, screen.right);
    rc.right = std::clamp(rc.right, screen.left, screen.right);
    rc.top = std::clamp(rc.top, screen.top, screen.bottom);
    rc.bottom = std::clamp(rc.bottom, screen.top, screen.bottom);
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
            narrow(desktop, data->hWnd, data->uEdge, data->rc);
            return TRUE;
        case ABM_SETPOS: {
            if (!registered || data->uEdge > ABE_BOTTOM) {
                return FALSE;
            }
            narrow(desktop, data->hWnd, data->uEdge, data->rc);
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
