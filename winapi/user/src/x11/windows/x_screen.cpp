#include "winapi/src/x11/windows/x_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "winapi/src/desktop_model.h"
#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/extensions/Xrandr.h>

namespace winapi::detail {

namespace {

// The desktop's DPI setting (the Xft.dpi resource), 96 without one.
UINT screenDpi(Display* display)
{
    const char* resources = XResourceManagerString(display);
    std::string_view text = resources ? resources : "";
    constexpr std::string_view key = "Xft.dpi:";
    for (std::size_t at = 0; at < text.size();) {
        auto end = text.find('\n', at);
        auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.starts_with(key)) {
            double dpi = std::strtod(std::string(line.substr(key.size())).c_str(), nullptr);
            if (dpi >= 48 && dpi <= 960) {
                return static_cast<UINT>(dpi + 0.5);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return USER_DEFAULT_SCREEN_DPI;
}

// The window manager's work area of the current desktop, or the whole screen.
RECT workArea(Display* display, const RECT& screen)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    RECT work = screen;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data && format == 32 && count == 4) {
        auto* values = reinterpret_cast<long*>(data);
        work = RECT{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]), static_cast<LONG>(values[0] + values[2]),
                    static_cast<LONG>(values[1] + values[3])};
    }
    if (data) {
        XFree(data);
    }
    return work;
}

RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right <= r.left || r.bottom <= r.top) {
        return a;
    }
    return r;
}

// The window manager's work area on a monitor without this program's own strips, which the model
// takes off itself. The window manager takes off those it has heard of (xfwm4 only the primary
// monitor's); an edge of its figure within a strip's reach along that strip's edge (half the
// monitor, the widest strip) is the strip's, also while the window manager still holds an earlier
// width of it, and goes back to the strip's outer edge.
RECT withoutOwnStrips(RECT work, const RECT& monitor, const std::vector<AppBarRecord>& bars)
{
    const LONG acrossHalf = (monitor.right - monitor.left) / 2;
    const LONG downHalf = (monitor.bottom - monitor.top) / 2;
    // A strip given back can bring another one's edge into reach, along the same edge.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& bar : bars) {
            const RECT& strip = bar.rect;
            bool onMonitor = strip.left < monitor.right && strip.right > monitor.left && strip.top < monitor.bottom
                             && strip.bottom > monitor.top;
            if (!bar.placed || !onMonitor) {
                continue;
            }
            LONG* edge = nullptr;
            LONG outer = 0;
            bool inReach = false;
            switch (bar.edge) {
            case ABE_LEFT:
                edge = &work.left;
                outer = strip.left;
                inReach = work.left > outer && work.left <= outer + acrossHalf;
                break;
            case ABE_TOP:
                edge = &work.top;
                outer = strip.top;
                inReach = work.top > outer && work.top <= outer + downHalf;
                break;
            case ABE_RIGHT:
                edge = &work.right;
                outer = strip.right;
                inReach = work.right < outer && work.right >= outer - acrossHalf;
                break;
            default:
                edge = &work.bottom;
                outer = strip.bottom;
                inReach = work.bottom < outer && work.bottom >= outer - downHalf;
                break;
            }
            if (inReach) {
                *edge = outer;
                changed = true;
            }
        }
    }
    return work;
}

} // namespace

XScreen* XScreen::get()
{
    if (!gtkReady()) {
        return nullptr;
    }
    static XScreen* screen = new XScreen;
    return screen;
}

XScreen::XScreen()
{
    Display* display = xDisplay();
    int errorBase = 0;
    if (XRRQueryExtension(display, &randrEventBase_, &errorBase)) {
        XRRSelectInput(display, DefaultRootWindow(display), RRScreenChangeNotifyMask);
        addXEventFilter([this](XEvent& event) {
            if (event.type == randrEventBase_ + RRScreenChangeNotify) {
                XRRUpdateConfiguration(&event);
                read();
                announceDisplayChange();
            }
            return false;
        });
    }
    // The window manager's work area changes as panels come and go (and some window managers set it
    // only a moment after they start).
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, DefaultRootWindow(display), &attributes);
    XSelectInput(display, DefaultRootWindow(display), attributes.your_event_mask | PropertyChangeMask);
    addXEventFilter([display](XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.window == DefaultRootWindow(display)
            && event.xproperty.atom == XInternAtom(display, "_NET_WORKAREA", False)) {
            readWorkArea();
        }
        return false;
    });
    read();
}

void XScreen::readWorkArea()
{
    Display* display = xDisplay();
    RECT screen{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    RECT work = workArea(display, screen);
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    // Every figure counts, also one that comes while a strip of this program's stands (a figure
    // passed over would stay wrong where no later one comes).
    for (auto& monitor : desktop.monitors) {
        monitor.baseWork = withoutOwnStrips(intersect(monitor.rect, work), monitor.rect, desktop.appBars);
    }
    desktop.recomputeWorkArea();
}

void XScreen::read()
{
    Display* display = xDisplay();
    RECT screen{0, 0, DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display))};
    // The model takes this program's own reserved strips off the work area itself.
    RECT work = workArea(display, screen);
    UINT dpi = screenDpi(display);
    std::vector<MonitorRecord> records;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
    for (int i = 0; monitors && i < count; ++i) {
        MonitorRecord record;
        record.rect = RECT{monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width, monitors[i].y + monitors[i].height};
        record.baseWork = intersect(record.rect, work);
        record.dpi = dpi;
        record.primary = monitors[i].primary;
        records.push_back(record);
    }
    if (monitors) {
        XRRFreeMonitors(monitors);
    }
    if (records.empty()) {
        MonitorRecord whole;
        whole.rect = screen;
        whole.baseWork = work;
        whole.dpi = dpi;
        whole.primary = true;
        records.push_back(whole);
    }
    auto& desktop = Desktop::instance();
    std::lock_guard lock(desktop.mutex);
    for (auto& record : records) {
        record.baseWork = withoutOwnStrips(record.baseWork, record.rect, desktop.appBars);
    }
    desktop.replaceMonitors(std::move(records));
}

} // namespace winapi::detail
