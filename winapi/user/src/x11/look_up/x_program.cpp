#include "winapi/src/x11/look_up/x_program.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "winapi/src/x11/x_display.h"

// Last: Xlib's macros (None, Bool, Status ...) break other headers.
#include "x11_names.h"
#include <X11/extensions/XRes.h>

namespace winapi::detail {

namespace {

bool resourcesKnown(Display* display)
{
    static const bool known = [display] {
        int events = 0;
        int errors = 0;
        return XResQueryExtension(display, &events, &errors) != 0;
    }();
    return known;
}

// Whether the server names its clients' processes (X-Resource 1.2).
bool processesKnown(Display* display)
{
    static const bool known = [display] {
        int major = 0;
        int minor = 0;
        return XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }();
    return known;
}

// The process ids of every client that the server knows one for, by the base of its ids.
std::vector<std::pair<unsigned long, pid_t>> clientProcesses(Display* display)
{
    std::vector<std::pair<unsigned long, pid_t>> processes;
    if (!processesKnown(display)) {
        return processes;
    }
    XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, 1, &all, &count, &values) == Success && values) {
        for (long i = 0; i < count; ++i) {
            const auto& [id, length, value] = values[i];
            const auto& [client, kind] = id;
            if (kind == XRES_CLIENT_ID_PID_MASK) {
                if (pid_t process = XResGetClientPid(&values[i]); process > 0) {
                    processes.emplace_back(client, process);
                }
            }
        }
    }
    XResClientIdsDestroy(count, values);
    return processes;
}

// A text property of 8-bit characters, read up to a host name's length; nothing when it is
// absent, and a text no host has (empty) when it is of another form or longer.
std::optional<std::string> propertyText(Display* display, ::Window window, const char* name)
{
    constexpr long longest = 256 / 4;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, longest, False, AnyPropertyType, &type,
                           &format, &items, &after, &data)
            == Success
        && type != None) {
        value.emplace();
        if (data && format == 8 && after == 0) {
            value->assign(reinterpret_cast<const char*>(data), items);
        }
    }
    if (data) {
        XFree(data);
    }
    return value;
}

std::optional<long> propertyCardinal(Display* display, ::Window window, const char* name)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data)
            == Success
        && data) {
        // Any other form of the property names no process.
        value = type == XA_CARDINAL && format == 32 && items == 1 ? *reinterpret_cast<long*>(data) : -1;
    }
    if (data) {
        XFree(data);
    }
    return value;
}

// The process's ids in its pid namespaces, outermost (this program's) first.
std::vector<long> namespaceIds(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::vector<long> ids{process};
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("NSpid:")) {
            std::istringstream numbers(line.substr(6));
            ids.clear();
            for (long id = 0; numbers >> id;) {
                ids.push_back(id);
            }
            break;
        }
    }
    return ids;
}

std::optional<::Window> parentOf(Display* display, ::Window window)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return std::nullopt;
    }
    if (children) {
        XFree(children);
    }
    return parent && parent != root ? std::optional(parent) : std::nullopt;
}

// Whether this program can read what the process holds: it is one of this user's (or this
// program may read every one's).
bool readableProcess(pid_t process)
{
    int descriptors = open(("/proc/" + std::to_string(process) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0) {
        return false;
    }
    close(descriptors);
    return true;
}

bool namesThisMachine(std::string machine)
{
    while (!machine.empty() && machine.back() == '\0') {
        machine.pop_back();
    }
    utsname self{};
    return uname(&self) == 0 && machine == self.nodename;
}

} // namespace

XPrograms::XPrograms(Display* display) : display_(display)
{
    if (!display || !resourcesKnown(display)) {
        return;
    }
    XErrorTrap trap;
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &count, &clients)) {
        return;
    }
    clientsKnown_ = true;
    for (int i = 0; i < count; ++i) {
        clients_.push_back(Client{clients[i].resource_base, clients[i].resource_mask, 0});
    }
    XFree(clients);
    for (auto [base, process] : clientProcesses(display)) {
        auto client = std::ranges::find(clients_, base, &Client::base);
        if (client != clients_.end()) {
            client->process = process;
        }
    }
    // The server's ids are this program's only if it records this program's own as it knows it.
    static std::optional<bool> sameIds;
    // An id of this program's range, taken once.
    static const XID ownId = XAllocID(display);
    if (!sameIds) {
        if (const Client* own = clientOf(ownId); own && own->process) {
            sameIds = own->process == getpid();
        }
    }
    if (!sameIds.value_or(false)) {
        for (auto& client : clients_) {
            client.process = 0;
        }
    }
}

const XPrograms::Client* XPrograms::clientOf(unsigned long window) const
{
    if (!window) {
        return nullptr;
    }
    auto client = std::ranges::find_if(clients_, [&](const Client& c) { return (window & ~c.mask) == c.base; });
    return client != clients_.end() ? &*client : nullptr;
}

std::optional<unsigned long> XPrograms::creatorOf(unsigned long window) const
{
    const Client* client = clientOf(window);
    return client ? std::optional(client->base) : std::nullopt;
}

pid_t XPrograms::processOf(unsigned long window)
{
    const Client* client = clientOf(window);
    if (client && client->process) {
        return windowClaimsAgree(display_, window, client->process) ? client->process : 0;
    }
    return claimedProcess(window);
}

pid_t XPrograms::claimedProcess(unsigned long window)
{
    if (!window || (clientsKnown_ && !clientOf(window))) {
        return 0;
    }
    if (auto known = claims_.find(window); known != claims_.end()) {
        return known->second;
    }
    pid_t process = readClaims(window);
    claims_.emplace(window, process);
    return process;
}

pid_t XPrograms::readClaims(unsigned long window)
{
    XErrorTrap trap;
    const Client* client = clientOf(window);
    std::optional<::Window> at = window;
    for (int depth = 0; at && depth < 32; ++depth, at = parentOf(display_, *at)) {
        // Above the window, only its own program's windows speak for it.
        if (clientsKnown_ && clientOf(*at) != client) {
            return 0;
        }
        auto claimed = propertyCardinal(display_, *at, "_NET_WM_PID");
        auto machine = propertyText(display_, *at, "WM_CLIENT_MACHINE");
        if (!claimed && !machine) {
            continue;
        }
        if (!claimed || *claimed <= 0 || !machine || !namesThisMachine(*machine)
            || !readableProcess(static_cast<pid_t>(*claimed))) {
            return 0;
        }
        return static_cast<pid_t>(*claimed);
    }
    return 0;
}

bool XPrograms::sameProgram(unsigned long a, unsigned long b)
{
    if (!a || !b) {
        return false;
    }
    // The server's word where it has one: what the windows say changes nothing then.
    auto processOfProgram = [&](unsigned long window) {
        const Client* client = clientOf(window);
        return client && client->process ? client->process : claimedProcess(window);
    };
    pid_t first = processOfProgram(a);
    pid_t second = processOfProgram(b);
    if (first && second) {
        return first == second;
    }
    const Client* firstClient = clientOf(a);
    return firstClient && firstClient == clientOf(b);
}

bool windowClaimsAgree(Display* display, unsigned long window, pid_t process)
{
    XErrorTrap trap;
    if (auto machine = propertyText(display, window, "WM_CLIENT_MACHINE"); machine && !namesThisMachine(*machine)) {
        return false;
    }
    auto claimed = propertyCardinal(display, window, "_NET_WM_PID");
    return !claimed || *claimed == process || std::ranges::count(namespaceIds(process), *claimed) > 0;
}

bool windowNamesItsProgram(Display* display, unsigned long window)
{
    XErrorTrap trap;
    return propertyCardinal(display, window, "_NET_WM_PID") || propertyText(display, window, "WM_CLIENT_MACHINE");
}

} // namespace winapi::detail
