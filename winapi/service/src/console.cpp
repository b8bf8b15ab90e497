// Console control events from signals.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "winapi/service.h"
#include "winapi/src/service_seams.h"
#include "winapi/src/stop_request.h"

namespace {

std::mutex handlersMutex;
std::vector<PHANDLER_ROUTINE> handlers;
bool ignoreCtrlC = false;
int wakeWrite = -1;

constexpr int signalsTaken[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

DWORD eventOf(int signal)
{
    switch (signal) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGQUIT: return CTRL_BREAK_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    default: return CTRL_SHUTDOWN_EVENT;
    }
}

bool runHandlers(DWORD event)
{
    std::vector<PHANDLER_ROUTINE> routines;
    {
        std::lock_guard lock(handlersMutex);
        if (event == CTRL_C_EVENT && ignoreCtrlC) {
            return true;
        }
        routines.assign(handlers.rbegin(), handlers.rend());
    }
    return std::ranges::any_of(routines, [event](PHANDLER_ROUTINE routine) { return routine(event) != FALSE; });
}

void deliver(int signal)
{
    // Every signal taken asks the process to end, whatever its handlers make of it.
    winapi::detail::noteStopRequest();
    DWORD event = eventOf(signal);
    bool handled = runHandlers(event);
    if (!handled) {
        ::signal(signal, SIG_DFL);
        ::kill(::getpid(), signal);
        return;
    }
    if (event == CTRL_CLOSE_EVENT) {
        // The console is gone: the process gets a little time to finish, then it ends.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        ::_exit(128 + SIGHUP);
    }
}

void onSignal(int signal)
{
    auto byte = static_cast<char>(signal);
    [[maybe_unused]] auto written = ::write(wakeWrite, &byte, 1);
}

// Signals become bytes on a pipe (safe in a handler); a thread turns them into events, each
// handled on a thread of its own as the system does.
void takeSignals()
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    wakeWrite = pipeEnds[1];
    std::thread([readEnd = pipeEnds[0]] {
        char byte = 0;
        while (::read(readEnd, &byte, 1) == 1) {
            std::thread(deliver, static_cast<int>(byte)).detach();
        }
    }).detach();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : signalsTaken) {
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add)
{
    static std::once_flag once;
    std::call_once(once, takeSignals);
    std::lock_guard lock(handlersMutex);
    if (routine == nullptr) {
        ignoreCtrlC = add != FALSE;
        return TRUE;
    }
    if (add) {
        handlers.push_back(routine);
        return TRUE;
    }
    auto found = std::find(handlers.rbegin(), handlers.rend(), routine);
    if (found == handlers.rend()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    handlers.erase(std::next(found).base());
    return TRUE;
}

namespace winapi::detail {

bool deliverConsoleEventForTest(DWORD event)
{
    bool handled = false;
    std::thread([&] { handled = runHandlers(event); }).join();
    return handled;
}

} // namespace winapi::detail
