#pragma once

// The headless desktop's state: monitors and their work areas, the z-order of top-level windows,
// the active (foreground) window, application desktop toolbars. One per process, guarded by one
// mutex that is never held while a window procedure runs.

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "winapi/appbar.h"
#include "winapi/src/window_table.h"

namespace winapi::detail {

struct MonitorRecord {
    HMONITOR handle = nullptr;
    RECT rect{};
    // Without the toolbars' strips; work is what remains of it.
    RECT baseWork{};
    RECT work{};
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    bool primary = false;
};

struct AppBarRecord {
    HWND window = nullptr;
    UINT callbackMessage = 0;
    UINT edge = 0;
    RECT rect{};
    bool placed = false;
    // Along one edge, bars placed earlier lie nearer the screen's edge.
    uint64_t placedAt = 0;
};

// Takes a placed bar's strip off the area along the bar's edge; a strip across the whole area
// leaves it empty, never turned over.
inline void excludeBar(RECT& area, const AppBarRecord& bar)
{
    switch (bar.edge) {
    case ABE_LEFT:
        area.left = std::clamp(bar.rect.right, area.left, std::max(area.left, area.right));
        break;
    case ABE_TOP:
        area.top = std::clamp(bar.rect.bottom, area.top, std::max(area.top, area.bottom));
        break;
    case ABE_RIGHT:
        area.right = std::clamp(bar.rect.left, std::min(area.left, area.right), area.right);
        break;
    default:
        area.bottom = std::clamp(bar.rect.top, std::min(area.top, area.bottom), area.bottom);
        break;
    }
}

// The widths of a window's frame on each side at its DPI.
struct Frame {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

inline constexpr LONG minimizedPosition = -32000;
inline const HWND desktopWindowHandle = reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFF0));

class Desktop {
public:
    static Desktop& instance();

    std::mutex mutex;

    std::vector<MonitorRecord> monitors;
    POINT defaultPosition{100, 100};
    // Top-level windows, the front one first.
    std::vector<HWND> zOrder;
    HWND active = nullptr;
    std::vector<AppBarRecord> appBars;
    uint64_t appBarPlacements = 0;
    HWND fullScreenWindow = nullptr;

    // Callers hold the mutex.
    void setDefaultMonitors();
    void replaceMonitors(std::vector<MonitorRecord> records);
    const MonitorRecord* findMonitor(HMONITOR handle) const;
    const MonitorRecord& primary() const;
    const MonitorRecord* monitorFromRect(const RECT& rect, DWORD flags) const;
    const MonitorRecord* monitorFromPoint(POINT point, DWORD flags) const;
    // The monitor a toolbar's strip lies on.
    const MonitorRecord& monitorOf(const AppBarRecord& bar) const;
    // Each monitor's work area: its base less the strips of the toolbars on it.
    void recomputeWorkArea();
    void raise(HWND window, bool topmost);
    void lower(HWND window);
    void forget(HWND window);

private:
    Desktop();
    uintptr_t monitorGeneration_ = 0;
};

bool isTopLevel(const Window& window);
// The frame that the style gives at the DPI; invisible is the part of it that the desktop window
// manager does not draw.
Frame frameOf(DWORD style, UINT dpi);
Frame invisibleBorderOf(DWORD style, UINT dpi);
LONG scaled(LONG value, UINT dpi);
LONG area(const RECT& a, const RECT& b);

// What the desktop offers WM_GETMINMAXINFO before the window procedure changes it.
MINMAXINFO defaultMinMaxInfo(const Window& window);
// DefWindowProcW: a size change keeps within the window's tracking sizes.
void keepToTrackSize(HWND window, WINDOWPOS& pos);
// DefWindowProcW: WM_MOVE and WM_SIZE after a change of place or size.
void reportMoveAndSize(HWND window, const WINDOWPOS& pos);

// A message from the desktop to a window: called at once on the window's own thread, posted to
// another thread so that no thread waits on another one.
void notifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Makes the window active and foreground (null: none), with WM_ACTIVATE to the old then the new.
void activateWindow(HWND window);
// After the active window was hidden, minimised or destroyed: the next shown window of its
// thread in z-order, or none.
void activateNextAfter(HWND window);

// Sends WM_DISPLAYCHANGE to the top-level windows, then WM_DPICHANGED to those whose DPI changed.
void announceDisplayChange();
// Recomputes the window's DPI from its place; sends WM_DPICHANGED when it changed.
void updateDpi(HWND window);

// What other parts of the stand-in keep per window (hot keys, clipboard listeners) is dropped
// through these when the window is destroyed, after WM_ACTIVATE and before WM_DESTROY.
using WindowDestroyHook = std::function<void(HWND)>;
void addWindowDestroyHook(WindowDestroyHook hook);
void windowDestroying(HWND window);

// The clock of window timers: the real one unless a test made it manual.
std::chrono::steady_clock::time_point windowTimerNow();
bool windowTimerClockIsManual();
void setManualWindowTimerClock(bool manual);
void advanceManualWindowTimerClock(std::chrono::milliseconds by);

// From the first shown top-level window on, SIGINT and SIGTERM close the shown top-level
// windows as the user would, when nothing else handles those signals.
void watchTerminationSignals();

} // namespace winapi::detail
