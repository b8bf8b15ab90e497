// Another program on the virtual display for the look-up's time: a window titled "Crowded window"
// that holds a window of each of many other programs, each a process of its own that holds many
// descriptors (all the same open file, so that they cost the machine little; made once and
// inherited, which is far quicker than each program making its own).
//   x_crowded_window PROGRAMS DESCRIPTORS
// Prints "ready" once every program's window is inside its own and every program holds its
// descriptors, then "key: " and the key's name for each key pressed into the window. The programs
// end with it.
#include "x11_names.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What a program's window says of it, as GTK's and Qt's windows do.
void nameProgram(Display* display, Window window, const char* title)
{
    XTextProperty name{};
    char* text = const_cast<char*>(title);
    XStringListToTextProperty(&text, 1, &name);
    // Names this machine too (WM_CLIENT_MACHINE).
    XSetWMProperties(display, window, &name, &name, nullptr, 0, nullptr, nullptr, nullptr);
    XFree(name.value);
    long process = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&process), 1);
}

// One of the programs, holding the descriptors it was started with: its window inside `parent`;
// tells `ready` and waits.
[[noreturn]] void runProgram(Window parent, int index, int ready)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        _exit(1);
    }
    Window window = XCreateSimpleWindow(display, parent, (index % 32) * 12, (index / 32) * 12, 10, 10, 0, 0, 0x336699);
    nameProgram(display, window, "program");
    XMapWindow(display, window);
    XSync(display, False);
    char done = 1;
    (void)!write(ready, &done, 1);
    for (;;) {
        pause();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    int programs = std::atoi(argv[1]);
    auto descriptors = static_cast<rlim_t>(std::atol(argv[2]));
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0xffffff);
    nameProgram(display, window, "Crowded window");
    XSelectInput(display, window, KeyPressMask);
    XMapWindow(display, window);
    XSync(display, False);
    int ready[2];
    if (pipe(ready) != 0) {
        return 1;
    }
    rlimit raised{descriptors + 64, descriptors + 64};
    setrlimit(RLIMIT_NOFILE, &raised);
    std::vector<int> held{open("/dev/null", O_RDONLY)};
    for (rlim_t i = 0; i < descriptors; ++i) {
        held.push_back(dup(held.front()));
    }
    for (int index = 0; index < programs; ++index) {
        if (fork() == 0) {
            close(ConnectionNumber(display));
            close(ready[0]);
            runProgram(window, index, ready[1]);
        }
    }
    for (int descriptor : held) {
        close(descriptor);
    }
    close(ready[1]);
    char done = 0;
    int count = 0;
    while (count < programs && read(ready[0], &done, 1) == 1) {
        ++count;
    }
    std::printf(count == programs ? "ready\n" : "failed\n");
    std::fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
            std::printf("key: %s\n", name ? name : "?");
            std::fflush(stdout);
        }
    }
}
