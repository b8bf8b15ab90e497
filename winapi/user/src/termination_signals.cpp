// Ctrl+C or a polite kill closes a program's windows as the user would, so that it saves what it
// keeps and ends through its own message loop.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

#include "winapi/src/desktop_model.h"

namespace winapi::detail {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<bool> closing{false};

void onTerminationSignal(int signal)
{
    unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto written = write(signalPipe[1], &number, 1);
}

// The second signal, or one while no window is shown, ends the process as the signal would.
void endBySignal(int signal)
{
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

void closeShownWindows(int signal)
{
    std::vector<HWND> shown;
    {
        auto& desktop = Desktop::instance();
        std::lock_guard lock(desktop.mutex);
        for (HWND handle : desktop.zOrder) {
            auto window = WindowTable::instance().find(handle);
            if (window && !window->destroying && (window->style & WS_VISIBLE)) {
                shown.push_back(handle);
            }
        }
    }
    if (shown.empty() || closing.exchange(true)) {
        endBySignal(signal);
        return;
    }
    for (HWND window : shown) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

bool isDefault(int signal)
{
    struct sigaction current{};
    return sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
           && current.sa_handler == SIG_DFL;
}

} // namespace

void watchTerminationSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A signal that another part of the program handles, or that the parent ignores (Ctrl+C
        // for a program started in the background), is left as it is.
        std::vector<int> watched;
        for (int signal : {SIGINT, SIGTERM}) {
            if (isDefault(signal)) {
                watched.push_back(signal);
            }
        }
        if (watched.empty() || pipe2(signalPipe, O_CLOEXEC) != 0) {
            return;
        }
        std::thread([] {
            unsigned char number = 0;
            while (read(signalPipe[0], &number, 1) == 1) {
                closeShownWindows(number);
            }
        }).detach();
        struct sigaction action{};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : watched) {
            sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace winapi::detail
