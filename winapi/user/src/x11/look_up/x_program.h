#pragma once

// Which program made a window on the real desktop, and which process runs it. The X server knows
// which client made every window and, for a client on this machine, which process is at the
// other end of its connection (the X-Resource extension): a better witness than a window's own
// properties, which its program sets as it likes, so what a window says must agree with it.
// Where the server cannot name the process (no X-Resource; process ids that are not this
// program's, the server being in a pid namespace of its own or the display reached over TCP), a
// window is known by what it says: the machine (WM_CLIENT_MACHINE) and process (_NET_WM_PID) that
// GTK, Qt and Chromium name on their windows, read on the window or the nearest one above it that
// names them (made by the same client, where the server names clients). A window that names
// another machine, no process, a process this program cannot read, or a process the server
// contradicts, is unknown. A program may draw through several connections (a terminal that owns
// its selection through a second one), so one program is one process where that is known, else
// one client. GTK thread only.

#include <sys/types.h>

#include <optional>
#include <unordered_map>
#include <vector>

struct _XDisplay;
typedef struct _XDisplay Display;

namespace winapi::detail {

// The server's record of its clients at one moment, and what the windows asked about say.
class XPrograms {
public:
    explicit XPrograms(Display* display);

    // Whether the server names the client behind every window (X-Resource).
    bool clientsKnown() const { return clientsKnown_; }
    // The client that made the window, as the base of its resource ids; nothing when unknown.
    std::optional<unsigned long> creatorOf(unsigned long window) const;
    // The process that runs the window's program, as this program sees process ids; 0 when it
    // cannot be known (see above).
    pid_t processOf(unsigned long window);
    // Whether both windows are one program's: one process where both are known, else one client.
    // False when either is 0 or unknown.
    bool sameProgram(unsigned long a, unsigned long b);

private:
    struct Client {
        unsigned long base = 0;
        unsigned long mask = 0;
        pid_t process = 0;
    };
    const Client* clientOf(unsigned long window) const;
    // The process the window, or the nearest window above it that names one, names; 0 when it
    // is not known so.
    pid_t claimedProcess(unsigned long window);
    pid_t readClaims(unsigned long window);

    Display* display_;
    bool clientsKnown_ = false;
    std::vector<Client> clients_;
    std::unordered_map<unsigned long, pid_t> claims_;
};

// Whether what a window says of its program agrees with the process the server records for it:
// the machine it names (WM_CLIENT_MACHINE) is this one, and the process id it names (_NET_WM_PID)
// is that process's, in one of the process's pid namespaces. A window that says nothing agrees.
bool windowClaimsAgree(Display* display, unsigned long window, pid_t process);

// Whether the window names a machine or a process of its own: a program's window, where the
// server does not name the client that made it.
bool windowNamesItsProgram(Display* display, unsigned long window);

} // namespace winapi::detail
