#include "winapi/src/x11/windows/x_asked_for.h"

#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "winapi/src/x11/gtk/gtk_user_action.h"
#include "winapi/src/x11/windows/x_window_manager_sync.h"
#include "winapi/src/x11/windows/x_windows.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <gdk/gdkx.h>

namespace winapi::detail {

namespace {

struct ProgramStart {
    bool noted = false;
    XWin front = 0;
    uint32_t serverTime = 0;
};

ProgramStart& programStart()
{
    static ProgramStart start;
    return start;
}

// How long the process has run, from the system's record of its start.
int64_t millisecondsSinceStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the program's name, which may hold blanks: the state is the third field,
    // the start (in clock ticks after the system's boot) the twenty-second.
    auto close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long ticks = 0;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 22) {
            std::from_chars(field.data(), field.data() + field.size(), ticks);
        }
    }
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    long perSecond = sysconf(_SC_CLK_TCK);
    if (ticks == 0 || perSecond <= 0) {
        return 0;
    }
    int64_t started = static_cast<int64_t>(ticks) * 1000 / perSecond;
    int64_t running = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - started;
    return running > 0 ? running : 0;
}

XWin windowInFront(Display* display)
{
    XAtom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    auto values = x11::cardinals(display, DefaultRootWindow(display), active, XA_WINDOW, 1);
    return values && !values->empty() ? static_cast<XWin>(values->front()) : 0;
}

bool oneOfOurs(XWin window)
{
    auto* windows = XWindows::get();
    return gdk_x11_window_lookup_for_display(gdk_display_get_default(), window) != nullptr
           || (windows && windows->owns(window));
}

} // namespace

// On the window or the one it names for that (GTK writes on the window itself all the same under
// some window managers): the later of the two.
std::optional<uint32_t> lastUsed(Display* display, unsigned long window)
{
    XErrorTrap trap;
    XAtom userTime = XInternAtom(display, "_NET_WM_USER_TIME", False);
    std::vector<XWin> noting{window};
    auto named = x11::cardinals(display, window, XInternAtom(display, "_NET_WM_USER_TIME_WINDOW", False), XA_WINDOW, 1);
    if (named && !named->empty() && named->front() != 0) {
        noting.push_back(static_cast<XWin>(named->front()));
    }
    std::optional<uint32_t> latest;
    for (XWin noted : noting) {
        auto time = x11::cardinals(display, noted, userTime, XA_CARDINAL, 1);
        if (time && !time->empty() && (!latest || laterThan(static_cast<uint32_t>(time->front()), *latest))) {
            latest = static_cast<uint32_t>(time->front());
        }
    }
    return latest;
}

bool laterThan(uint32_t time, uint32_t other)
{
    return static_cast<int32_t>(time - other) > 0;
}

void notePersonsFront()
{
    auto& start = programStart();
    auto* sync = XWindowManagerSync::get();
    if (start.noted || !sync) {
        return;
    }
    start.noted = true;
    start.front = windowInFront(xDisplay());
    start.serverTime = sync->serverTime() - static_cast<uint32_t>(millisecondsSinceStart());
}

bool personAskedFor(ShownWindow window)
{
    if (userActionTime()) {
        return true;
    }
    Display* display = xDisplay();
    XWin front = windowInFront(display);
    if (front && oneOfOurs(front)) {
        return true;
    }
    if (window != ShownWindow::program) {
        return false;
    }
    notePersonsFront();
    const auto& start = programStart();
    if (!front) {
        return true;
    }
    if (front != start.front) {
        return false;
    }
    auto used = lastUsed(display, front);
    return !used || !laterThan(*used, start.serverTime);
}

} // namespace winapi::detail
