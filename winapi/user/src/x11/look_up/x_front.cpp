#include "winapi/src/x11/look_up/x_front.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "winapi/src/x11/look_up/look_up_budget.h"
#include "winapi/src/x11/look_up/primary_editors.h"
#include "winapi/src/x11/look_up/pseudo_terminal.h"
#include "winapi/src/x11/look_up/x_highlight.h"
#include "winapi/src/x11/look_up/x_program.h"
#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"

namespace winapi::detail {

namespace {

std::string loweredName(std::string text)
{
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

enum class Kind { terminal, primaryEditor, other };

bool namesOneOf(const std::string& name, std::span<const std::string_view> programs)
{
    auto text = loweredName(name);
    return std::ranges::any_of(programs, [&](std::string_view program) { return text.find(program) != std::string::npos; });
}

// What the class or name of a window says of its program: a second sign beside what its process
// holds and what it offers, for a terminal whose process cannot be looked into, or an editor not
// yet seen offering its highlight.
Kind kindOfClass(const std::string& name)
{
    static constexpr std::array<std::string_view, 12> terminals{
        "term", "konsole", "kitty", "alacritty", "rxvt", "tilix", "guake", "yakuake", "tilda", "foot", "sakura", "st-256color"};
    static constexpr std::array<std::string_view, 2> primaryEditors{"emacs", "vim"};
    if (namesOneOf(name, terminals)) {
        return Kind::terminal;
    }
    return namesOneOf(name, primaryEditors) ? Kind::primaryEditor : Kind::other;
}

Kind kindOf(Display* display, ::Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return Kind::other;
    }
    auto kind = std::min(hint.res_name ? kindOfClass(hint.res_name) : Kind::other,
                         hint.res_class ? kindOfClass(hint.res_class) : Kind::other);
    XFree(hint.res_name);
    XFree(hint.res_class);
    return kind;
}

bool hasClass(Display* display, ::Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) {
        return false;
    }
    XFree(hint.res_name);
    XFree(hint.res_class);
    return true;
}

::Window activeWindow(Display* display)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ::Window active = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &items, &after, &data)
            == Success
        && data && format == 32 && items == 1) {
        active = static_cast<::Window>(*reinterpret_cast<long*>(data));
    }
    if (data) {
        XFree(data);
    }
    return active;
}

// The window's children; false when the server cannot say (the window is gone).
bool childrenOf(Display* display, ::Window window, ::Window* parent, std::vector<::Window>* children)
{
    ::Window root = 0;
    ::Window up = 0;
    ::Window* list = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &up, &list, &count)) {
        return false;
    }
    if (parent) {
        *parent = window == root ? 0 : up;
    }
    if (children) {
        children->assign(list, list + (list ? count : 0));
    }
    if (list) {
        XFree(list);
    }
    return true;
}

// The window's nearest ancestor with a class (a program's top-level window), or the window itself.
::Window topOf(Display* display, ::Window window)
{
    for (::Window at = window; at && at != DefaultRootWindow(display);) {
        if (hasClass(display, at)) {
            return at;
        }
        if (!childrenOf(display, at, &at, nullptr)) {
            break;
        }
    }
    return window;
}

::Window pointerWindow(Display* display)
{
    ::Window window = DefaultRootWindow(display);
    for (int depth = 0; depth < 32; ++depth) {
        ::Window root = 0;
        ::Window child = 0;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) || !child) {
            break;
        }
        window = child;
    }
    return window;
}

// The window the keys go to: the focused one, or while the focus follows the pointer the one
// under it; 0 when keys go nowhere.
::Window focusWindow(Display* display)
{
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None) {
        return 0;
    }
    if (focus == PointerRoot || focus == DefaultRootWindow(display)) {
        focus = pointerWindow(display);
    }
    return focus;
}

bool isInside(Display* display, ::Window window, ::Window ancestor)
{
    for (int depth = 0; window && depth < 64; ++depth) {
        if (window == ancestor) {
            return true;
        }
        if (!childrenOf(display, window, &window, nullptr)) {
            return false;
        }
    }
    return false;
}

// The windows the window manager lists as the programs' windows; empty when it lists none.
std::vector<::Window> managedWindows(Display* display)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<::Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &items, &after, &data)
            == Success
        && data && format == 32) {
        const auto* listed = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            windows.push_back(static_cast<::Window>(listed[i]));
        }
    }
    if (data) {
        XFree(data);
    }
    return windows;
}

// The windows inside the one in front, itself included, and among them those of programs: the
// front window and each one that another client made than its parent (another program's window
// embedded there), or where the server does not name clients, each one that names its program.
struct WindowsInFront {
    std::unordered_set<::Window> all;
    std::vector<::Window> programs;
};

// Nothing when the time was spent first.
std::optional<WindowsInFront> windowsInside(Display* display, XPrograms& programs, ::Window front, LookUpBudget& budget)
{
    WindowsInFront found{{front}, {front}};
    std::deque<::Window> queue{front};
    std::vector<::Window> children;
    while (!queue.empty()) {
        if (budget.spent()) {
            return std::nullopt;
        }
        ::Window window = queue.front();
        queue.pop_front();
        if (!childrenOf(display, window, nullptr, &children)) {
            continue;
        }
        for (::Window child : children) {
            bool another = programs.clientsKnown() ? programs.creatorOf(child) != programs.creatorOf(window)
                                                   : windowNamesItsProgram(display, child);
            if (another) {
                found.programs.push_back(child);
            }
            found.all.insert(child);
            queue.push_back(child);
        }
    }
    return found;
}

// Whether the program that made the window may take Ctrl+C for something else than a copy (see
// ctrlCMayNotCopy); the processes found to be neither are kept in `cleared`.
bool programMayNotCopy(Display* display, XPrograms& programs, ::Window window, std::vector<pid_t>& cleared,
                       LookUpBudget& budget)
{
    if (budget.spent() || kindOf(display, window) != Kind::other) {
        return true;
    }
    pid_t process = programs.processOf(window);
    if (!process || isPrimaryEditor(process)) {
        return true;
    }
    if (std::ranges::count(cleared, process) > 0) {
        return false;
    }
    if (pseudoTerminalOf(process, budget) != PseudoTerminal::none) {
        return true;
    }
    cleared.push_back(process);
    return false;
}

} // namespace

unsigned long frontWindow()
{
    Display* display = xDisplay();
    if (!display) {
        return 0;
    }
    XErrorTrap trap;
    if (::Window active = activeWindow(display)) {
        return active;
    }
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == DefaultRootWindow(display)) {
        return 0;
    }
    return topOf(display, focus);
}

unsigned long windowUnderPointer()
{
    Display* display = xDisplay();
    if (!display) {
        return 0;
    }
    XErrorTrap trap;
    return pointerWindow(display);
}

bool sameProgram(unsigned long a, unsigned long b)
{
    Display* display = xDisplay();
    if (!display || !a || !b) {
        return false;
    }
    return XPrograms(display).sameProgram(a, b);
}

bool ctrlCMayNotCopy()
{
    Display* display = xDisplay();
    ::Window front = frontWindow();
    if (!display || !front) {
        return true;
    }
    LookUpBudget budget;
    XErrorTrap trap;
    XPrograms programs(display);
    auto inside = windowsInside(display, programs, front, budget);
    if (!inside) {
        return true;
    }
    // A program that offers its highlight from a window in front, whatever it did before.
    if (::Window owner = primaryOwner(); owner && inside->all.contains(owner)) {
        rememberPrimaryEditor(programs.processOf(owner));
        return true;
    }
    auto windows = std::move(inside->programs);
    if (::Window focus = focusWindow(display); focus && !inside->all.contains(focus)) {
        if (::Window keyboard = topOf(display, focus); std::ranges::count(windows, keyboard) == 0) {
            windows.push_back(keyboard);
        }
    }
    std::vector<pid_t> cleared;
    return std::ranges::any_of(windows, [&](::Window window) { return programMayNotCopy(display, programs, window, cleared, budget); });
}

void noteHighlightOffered(unsigned long owner)
{
    Display* display = xDisplay();
    ::Window front = frontWindow();
    if (!display || !owner || !front) {
        return;
    }
    XErrorTrap trap;
    if (isInside(display, owner, front)) {
        rememberPrimaryEditor(XPrograms(display).processOf(owner));
    }
}

bool ownerAnswersKeys(unsigned long owner)
{
    Display* display = xDisplay();
    if (!display || !owner) {
        return false;
    }
    XErrorTrap trap;
    return answersKeys(XPrograms(display).processOf(owner)) || kindOf(display, topOf(display, owner)) == Kind::primaryEditor;
}

void noteKeyAnswered(unsigned long owner)
{
    if (Display* display = xDisplay(); display && owner) {
        XErrorTrap trap;
        rememberAnswersKeys(XPrograms(display).processOf(owner));
    }
}

bool keysGoToProgramOf(unsigned long window)
{
    Display* display = xDisplay();
    if (!display || !window) {
        return false;
    }
    XErrorTrap trap;
    ::Window focus = focusWindow(display);
    return focus && XPrograms(display).sameProgram(focus, window);
}

bool selectionOfWindow(unsigned long owner, unsigned long front)
{
    Display* display = xDisplay();
    if (!display || !owner || !front) {
        return false;
    }
    XErrorTrap trap;
    if (isInside(display, owner, front)) {
        return true;
    }
    auto windows = managedWindows(display);
    XPrograms programs(display);
    return !windows.empty() && programs.sameProgram(owner, front)
           && std::ranges::none_of(windows, [&](::Window window) { return window != front && programs.sameProgram(window, front); });
}

} // namespace winapi::detail
