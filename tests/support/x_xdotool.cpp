#include "tests/support/x_xdotool.h"

#include <regex.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>

// Last: Xlib's macros break other headers.
#include "x11_names.h"
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vx7::testing {

namespace {

using Clock = std::chrono::steady_clock;
using Arguments = std::vector<std::string>;

// An error on one of these connections (a window gone while it is looked at) is an answer, as it
// is to xdotool; one on any other connection goes to the handler that was there before.
std::mutex connectionsMutex;
std::set<Display*> toolConnections;
XErrorHandler previousHandler = nullptr;

int onError(Display* display, XErrorEvent* error)
{
    {
        std::lock_guard lock(connectionsMutex);
        if (toolConnections.count(display)) {
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

// Until the condition holds, asked again and again without the connection held in between; false
// at the deadline.
bool waitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, const std::function<bool()>& condition)
{
    auto pause = std::chrono::milliseconds(1);
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        lock.unlock();
        std::this_thread::sleep_until(std::min(Clock::now() + pause, deadline));
        lock.lock();
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
    return true;
}

// The number a text is whole, as xdotool reads one (a window id also in hexadecimal).
std::optional<long> number(const std::string& text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    if (*end) {
        return std::nullopt;
    }
    return value;
}

std::string lineOf(unsigned long window)
{
    return std::to_string(window) + "\n";
}

// A 32-bit property's first item, or nothing.
std::optional<unsigned long> firstItem(Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actualType, &format,
                           &items, &after, &data)
            == Success
        && data && format == 32 && items > 0) {
        value = reinterpret_cast<unsigned long*>(data)[0];
    }
    if (data) {
        XFree(data);
    }
    return value;
}

bool hasProperty(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                                    &after, &data)
                     == Success
                 && type != None;
    if (data) {
        XFree(data);
    }
    return found;
}

// The window's children, bottom first; none for a window gone.
std::vector<Window> childrenOf(Display* display, Window window, Window* parent = nullptr)
{
    Window root = 0;
    Window above = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> list;
    if (XQueryTree(display, window, &root, &above, &children, &count)) {
        list.assign(children, children + count);
        if (parent) {
            *parent = above;
        }
    }
    if (children) {
        XFree(children);
    }
    return list;
}

// The window, or the first below it (depth first, bottom first), that has the property.
std::optional<Window> withPropertyWithin(Display* display, Window window, Atom property)
{
    if (hasProperty(display, window, property)) {
        return window;
    }
    for (Window child : childrenOf(display, window)) {
        if (auto found = withPropertyWithin(display, child, property)) {
            return found;
        }
    }
    return std::nullopt;
}

class Session {
public:
    explicit Session(Display* display) : display_(display) {}

    std::optional<std::string> activeWindow()
    {
        auto active = firstItem(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active ? std::optional(lineOf(*active)) : std::nullopt;
    }

    // The client window (one with WM_STATE) that holds the input focus: the focused window or the
    // first above it, else the first inside it.
    std::optional<std::string> keyboardWindow()
    {
        Window focus = None;
        int revertTo = 0;
        XGetInputFocus(display_, &focus, &revertTo);
        if (focus == None || focus == PointerRoot) {
            return std::nullopt;
        }
        Atom state = XInternAtom(display_, "WM_STATE", False);
        for (Window window = focus; window;) {
            if (hasProperty(display_, window, state)) {
                return lineOf(window);
            }
            Window parent = 0;
            childrenOf(display_, window, &parent);
            window = parent;
        }
        auto inside = withPropertyWithin(display_, focus, state);
        return inside ? std::optional(lineOf(*inside)) : std::nullopt;
    }

    // What a search matches: the title (WM_NAME), the class (WM_CLASS's second) or the process
    // (_NET_WM_PID); patterns are extended regular expressions, case ignored.
    struct Search {
        enum class By { name, windowClass, process } by = By::name;
        regex_t pattern{};
        long process = 0;
        bool onlyVisible = false;
    };

    std::string search(const Search& search)
    {
        std::string found;
        searchBelow(DefaultRootWindow(display_), search, found);
        return found;
    }

    // Asks the window manager to activate the window, as a pager does; false when it offers no
    // such request.
    bool askToActivate(Window window)
    {
        auto supported = numbers(DefaultRootWindow(display_), "_NET_SUPPORTED", XA_ATOM);
        Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        if (std::find(supported.begin(), supported.end(), active) == supported.end()) {
            return false;
        }
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = active;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        XSync(display_, False);
        return true;
    }

    // The key codes of a key sequence ("ctrl+alt+c", "Return", "B"), in order, Shift before a key
    // that needs it; nothing when a key is not on the keyboard's first two levels.
    std::optional<std::vector<KeyCode>> sequence(const std::string& text)
    {
        std::vector<KeyCode> codes;
        for (std::size_t start = 0; start <= text.size();) {
            auto end = std::min(text.find('+', start), text.size());
            auto symbol = keysymNamed(text.substr(start, end - start));
            if (!symbol || !add(*symbol, codes)) {
                return std::nullopt;
            }
            start = end + 1;
        }
        return codes;
    }

    // The key codes that type the character (a printable ASCII one, a new line or a tab).
    std::optional<std::vector<KeyCode>> character(char c)
    {
        KeySym symbol = c == '\n' ? XK_Return : c == '\t' ? XK_Tab : static_cast<KeySym>(c);
        std::vector<KeyCode> codes;
        if ((c != '\n' && c != '\t' && (c < 0x20 || c > 0x7e)) || !add(symbol, codes)) {
            return std::nullopt;
        }
        return codes;
    }

    // Presses or releases the keys in order, half the delay after each, as xdotool does.
    void keys(const std::vector<KeyCode>& codes, bool press, std::chrono::milliseconds delay)
    {
        for (KeyCode code : codes) {
            XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
            XSync(display_, False);
            std::this_thread::sleep_for(delay / 2);
        }
    }

    void moveBy(int dx, int dy)
    {
        XTestFakeRelativeMotionEvent(display_, dx, dy, CurrentTime);
        XSync(display_, False);
    }

private:
    std::vector<unsigned long> numbers(Window window, const char* name, Atom type)
    {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> values;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1024, False, type, &actualType,
                               &format, &items, &after, &data)
                == Success
            && data && format == 32) {
            auto* items32 = reinterpret_cast<unsigned long*>(data);
            values.assign(items32, items32 + items);
        }
        if (data) {
            XFree(data);
        }
        return values;
    }

    // Each window below, checked before those inside it, bottom first.
    void searchBelow(Window parent, const Search& search, std::string& found)
    {
        for (Window window : childrenOf(display_, parent)) {
            if (matches(window, search)) {
                found += lineOf(window);
            }
            searchBelow(window, search, found);
        }
    }

    bool matches(Window window, const Search& search)
    {
        bool matched = false;
        switch (search.by) {
        case Search::By::name:
            matched = titleMatches(window, search.pattern);
            break;
        case Search::By::windowClass: {
            XClassHint hint{};
            if (XGetClassHint(display_, window, &hint)) {
                matched = hint.res_class && regexec(&search.pattern, hint.res_class, 0, nullptr, 0) == 0;
            }
            if (hint.res_name) {
                XFree(hint.res_name);
            }
            if (hint.res_class) {
                XFree(hint.res_class);
            }
            break;
        }
        case Search::By::process:
            matched = firstItem(display_, window, "_NET_WM_PID", XA_CARDINAL) == static_cast<unsigned long>(search.process);
            break;
        }
        if (!matched || !search.onlyVisible) {
            return matched;
        }
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }

    bool titleMatches(Window window, const regex_t& pattern)
    {
        XTextProperty title{};
        if (!XGetWMName(display_, window, &title) || !title.value) {
            return false;
        }
        bool matched = false;
        char** list = nullptr;
        int count = 0;
        if (title.nitems > 0 && Xutf8TextPropertyToTextList(display_, &title, &list, &count) >= Success && list) {
            for (int i = 0; i < count && !matched; ++i) {
                matched = regexec(&pattern, list[i], 0, nullptr, 0) == 0;
            }
            XFreeStringList(list);
        }
        XFree(title.value);
        return matched;
    }

    static std::optional<KeySym> keysymNamed(const std::string& name)
    {
        static const std::map<std::string, const char*> aliases{
            {"alt", "Alt_L"}, {"ctrl", "Control_L"}, {"control", "Control_L"},
            {"shift", "Shift_L"}, {"super", "Super_L"}, {"meta", "Meta_L"}};
        auto alias = aliases.find(name);
        KeySym symbol = XStringToKeysym(alias == aliases.end() ? name.c_str() : alias->second);
        return symbol == NoSymbol ? std::nullopt : std::optional(symbol);
    }

    bool add(KeySym symbol, std::vector<KeyCode>& codes)
    {
        KeyCode code = XKeysymToKeycode(display_, symbol);
        if (!code) {
            return false;
        }
        if (XkbKeycodeToKeysym(display_, code, 0, 0) == symbol) {
            codes.push_back(code);
            return true;
        }
        KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
        if (!shift || XkbKeycodeToKeysym(display_, code, 0, 1) != symbol) {
            return false;
        }
        codes.push_back(shift);
        codes.push_back(code);
        return true;
    }

    Display* display_;
};

// A command's options, read off the front of its arguments: the flags given, and the numbers of
// those that take one ("--delay 3") over their defaults. False for an option the command does not
// know here.
bool readOptions(Arguments& rest, std::map<std::string, long>& numbers, const std::set<std::string>& flags,
                 std::set<std::string>& given)
{
    while (!rest.empty() && rest.front().starts_with("--")) {
        auto option = rest.front();
        rest.erase(rest.begin());
        if (option == "--") {
            return true;
        }
        if (flags.count(option)) {
            given.insert(option);
            continue;
        }
        auto value = numbers.find(option);
        if (value == numbers.end() || rest.empty()) {
            return false;
        }
        auto read = number(rest.front());
        if (!read) {
            return false;
        }
        value->second = *read;
        rest.erase(rest.begin());
    }
    return true;
}

} // namespace

XdotoolCommands::XdotoolCommands(std::string display) : display_(std::move(display)) {}

XdotoolCommands::~XdotoolCommands()
{
    if (connection_) {
        {
            std::lock_guard lock(connectionsMutex);
            toolConnections.erase(connection_);
        }
        XCloseDisplay(connection_);
    }
}

bool XdotoolCommands::run(const std::vector<std::string>& arguments, Clock::time_point deadline,
                          std::optional<std::string>& output)
{
    if (arguments.empty()) {
        return false;
    }
    std::unique_lock lock(mutex_);
    if (!connection_) {
        static std::once_flag handlerInstalled;
        std::call_once(handlerInstalled, [] { previousHandler = XSetErrorHandler(onError); });
        connection_ = XOpenDisplay(display_.c_str());
        if (!connection_) {
            return false;
        }
        std::lock_guard connections(connectionsMutex);
        toolConnections.insert(connection_);
    }
    // A program may have changed the keyboard's mapping meanwhile.
    while (XPending(connection_)) {
        XEvent event;
        XNextEvent(connection_, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
    }
    Session session(connection_);
    const auto& command = arguments.front();
    Arguments rest(arguments.begin() + 1, arguments.end());
    std::map<std::string, long> numbers;
    std::set<std::string> given;

    if ((command == "getactivewindow" || command == "getwindowfocus") && rest.empty()) {
        output = command == "getactivewindow" ? session.activeWindow() : session.keyboardWindow();
        return true;
    }
    if (command == "search") {
        numbers = {{"--pid", 0}};
        if (!readOptions(rest, numbers, {"--sync", "--onlyvisible", "--name", "--class"}, given)) {
            return false;
        }
        Session::Search search;
        search.onlyVisible = given.count("--onlyvisible") > 0;
        bool byProcess = numbers["--pid"] != 0;
        int criteria = static_cast<int>(given.count("--name") + given.count("--class")) + (byProcess ? 1 : 0);
        if (criteria != 1 || rest.size() != (byProcess ? 0u : 1u)) {
            return false;
        }
        search.process = numbers["--pid"];
        search.by = byProcess ? Session::Search::By::process
                    : given.count("--name") ? Session::Search::By::name
                                            : Session::Search::By::windowClass;
        if (!byProcess && regcomp(&search.pattern, rest.front().c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
            return false;
        }
        std::string found;
        bool any = waitUntil(lock, given.count("--sync") ? deadline : Clock::now(), [&] {
            found = session.search(search);
            return !found.empty();
        });
        if (!byProcess) {
            regfree(&search.pattern);
        }
        output = any ? std::optional(found) : std::nullopt;
        return true;
    }
    if (command == "windowactivate") {
        if (!readOptions(rest, numbers, {"--sync"}, given) || rest.size() != 1 || !number(rest.front())) {
            return false;
        }
        auto window = static_cast<Window>(*number(rest.front()));
        bool done = session.askToActivate(window)
                    && (!given.count("--sync") || waitUntil(lock, deadline, [&] {
                           return session.activeWindow() == lineOf(window);
                       }));
        output = done ? std::optional<std::string>("") : std::nullopt;
        return true;
    }
    if (command == "key" || command == "keydown" || command == "keyup") {
        numbers = {{"--delay", 12}};
        if (!readOptions(rest, numbers, {}, given) || rest.empty()) {
            return false;
        }
        std::vector<std::vector<KeyCode>> sequences;
        for (const auto& text : rest) {
            auto codes = session.sequence(text);
            if (!codes) {
                return false;
            }
            sequences.push_back(*codes);
        }
        std::chrono::milliseconds delay(numbers["--delay"]);
        for (const auto& codes : sequences) {
            if (command != "keyup") {
                session.keys(codes, true, delay);
            }
            if (command != "keydown") {
                session.keys(codes, false, delay);
            }
        }
        output = "";
        return true;
    }
    if (command == "type") {
        numbers = {{"--delay", 12}};
        if (!readOptions(rest, numbers, {}, given) || rest.size() != 1) {
            return false;
        }
        std::vector<std::vector<KeyCode>> characters;
        for (char c : rest.front()) {
            auto codes = session.character(c);
            if (!codes) {
                return false;
            }
            characters.push_back(*codes);
        }
        std::chrono::milliseconds delay(numbers["--delay"]);
        for (const auto& codes : characters) {
            session.keys(codes, true, delay);
            session.keys(codes, false, delay);
        }
        output = "";
        return true;
    }
    if (command == "mousemove_relative") {
        if (!readOptions(rest, numbers, {}, given) || rest.size() != 2 || !number(rest[0]) || !number(rest[1])) {
            return false;
        }
        session.moveBy(static_cast<int>(*number(rest[0])), static_cast<int>(*number(rest[1])));
        output = "";
        return true;
    }
    return false;
}

} // namespace vx7::testing
