// Processes on posix_spawn and process descriptors. Everything on the way of CreateProcessW,
// WaitForSingleObject, GetExitCodeProcess and CloseHandle for a process is safe inside a signal
// handler, as long as the command line is short enough for the buffers on the stack.

#include "winapi/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "winapi/handles.h"
#include "winapi/process_start.h"
#include "winapi/src/command_line.h"
#include "winapi/src/configuration.h"
#include "winapi/src/crash_state.h"
#include "winapi/src/descriptor.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/kernel_objects.h"
#include "winapi/src/pidfd.h"
#include "winapi/src/process_creation.h"
#include "winapi/src/spawn_arguments.h"

namespace winapi::detail {

namespace {

// The start without a folder is made ahead of time: it may be used from a signal handler.
const ProcessStart& defaultStart()
{
    static const ProcessStart start;
    return start;
}

std::size_t length(LPCWSTR text)
{
    std::size_t n = 0;
    while (text[n]) {
        ++n;
    }
    return n;
}

// Converts into the given storage; false when it does not fit.
bool toUtf8Path(LPCWSTR text, char* storage, std::size_t capacity)
{
    char* argv[2];
    Utf8Arguments path(storage, capacity, argv, 2);
    for (std::size_t i = 0; text[i]; ++i) {
        path.character(text[i]);
    }
    path.endArgument();
    return !path.overflowed();
}

struct ProgramArguments {
    const char* program = nullptr;
    char* const* argv = nullptr;
    const char* directory = nullptr;
    // The child's standard descriptors when the caller gives them; else this process's.
    std::span<const winapi::KeptDescriptor> standard;
};

pid_t spawn(const ProgramArguments& arguments, int& error)
{
    // Settings a test changed since the start reach the child too; inside the crash filter
    // nothing may allocate, and the environment is inherited as it is.
    std::vector<std::string> entries;
    std::vector<char*> environment;
    if (configurationChanged() && !insideExceptionFilter()) {
        entries = inheritedEnvironment();
        for (auto& entry : entries) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
    }
    char* const* envp = environment.empty() ? nullptr : environment.data();
    if (!arguments.directory && arguments.standard.empty()) {
        return defaultStart().start(arguments.program, arguments.argv, envp, error);
    }
    return ProcessStart(arguments.standard, arguments.directory).start(arguments.program, arguments.argv, envp, error);
}

// The descriptors behind the standard handles that the caller gives the child, or false with the
// error. A missing handle gives the null device, kept open in `nullDevices` until the start.
bool standardDescriptors(const STARTUPINFOW& startup, BOOL inheritHandles, winapi::KeptDescriptor (&kept)[3],
                         Descriptor (&nullDevices)[3], DWORD& error)
{
    const HANDLE given[3] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    for (int number = 0; number < 3; ++number) {
        kept[number].child = number;
        if (given[number] == nullptr || given[number] == INVALID_HANDLE_VALUE) {
            nullDevices[number] = Descriptor(::open("/dev/null", (number == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
            if (!nullDevices[number]) {
                error = win32ErrorFromErrno(errno);
                return false;
            }
            kept[number].parent = nullDevices[number].get();
            continue;
        }
        auto* slot = handleSlot(given[number], HandleKind::File);
        if (!slot) {
            error = ERROR_INVALID_HANDLE;
            return false;
        }
        if (!slot->inheritable || !inheritHandles) {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        kept[number].parent = slot->fd;
    }
    return true;
}

// Builds the arguments in the storage given and starts the process; false when the storage was
// too small (nothing started then).
bool startWith(LPCWSTR applicationName, LPCWSTR commandLine, LPCWSTR currentDirectory,
               std::span<const winapi::KeptDescriptor> standard, char* text, std::size_t textCapacity, char** argv,
               std::size_t argvCapacity, char* path, std::size_t pathCapacity, char* directory,
               std::size_t directoryCapacity, pid_t& pid, int& error)
{
    Utf8Arguments arguments(text, textCapacity, argv, argvCapacity);
    if (commandLine) {
        splitCommandLine(std::u16string_view(commandLine, length(commandLine)), arguments);
    }
    if (arguments.count() == 0 && applicationName) {
        for (std::size_t i = 0; applicationName[i]; ++i) {
            arguments.character(applicationName[i]);
        }
        arguments.endArgument();
    }
    if (arguments.overflowed()) {
        return false;
    }
    ProgramArguments program{arguments.count() > 0 ? argv[0] : nullptr, argv, nullptr, standard};
    if (applicationName) {
        if (!toUtf8Path(applicationName, path, pathCapacity)) {
            return false;
        }
        program.program = path;
    }
    if (currentDirectory) {
        if (!toUtf8Path(currentDirectory, directory, directoryCapacity)) {
            return false;
        }
        program.directory = directory;
    }
    if (!program.program) {
        error = ENOENT;
        pid = -1;
        return true;
    }
    pid = spawn(program, error);
    return true;
}

} // namespace

void prepareProcessCreation()
{
    defaultStart();
}

DWORD waitForProcess(HandleSlot& slot, DWORD milliseconds)
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int timeout = -1;
        if (milliseconds != INFINITE) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            int64_t elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
            int64_t left = static_cast<int64_t>(milliseconds) - elapsed;
            timeout = left <= 0 ? 0 : static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
        }
        pollfd ended{slot.fd, POLLIN, 0};
        int ready = poll(&ended, 1, timeout);
        if (ready > 0) {
            return WAIT_OBJECT_0;
        }
        if (ready == 0) {
            return WAIT_TIMEOUT;
        }
        if (errno != EINTR) {
            SetLastError(win32ErrorFromErrno(errno));
            return WAIT_FAILED;
        }
    }
}

void closeProcess(HandleSlot& slot, bool reap)
{
    if (reap) {
        // A process still running when its handle goes is left to run (and never reaped).
        siginfo_t info{};
        waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(slot.fd), &info, WEXITED | WNOHANG);
    }
    close(slot.fd);
}

} // namespace winapi::detail

using namespace winapi::detail;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation)
{
    if (!startupInfo || !processInformation || environment || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    winapi::KeptDescriptor kept[3] = {};
    Descriptor nullDevices[3] = {Descriptor(-1), Descriptor(-1), Descriptor(-1)};
    std::span<const winapi::KeptDescriptor> standard;
    if (startupInfo->dwFlags & STARTF_USESTDHANDLES) {
        DWORD refused = ERROR_SUCCESS;
        if (!standardDescriptors(*startupInfo, inheritHandles, kept, nullDevices, refused)) {
            SetLastError(refused);
            return FALSE;
        }
        standard = kept;
    }
    constexpr std::size_t pathCapacity = 4096;
    char path[pathCapacity];
    char directory[pathCapacity];
    char text[4096];
    char* argv[64];
    pid_t pid = -1;
    int error = 0;
    if (!startWith(applicationName, commandLine, currentDirectory, standard, text, sizeof text, argv, 64, path,
                   pathCapacity, directory, pathCapacity, pid, error)) {
        // Too long for the stack: room for the worst case from the heap.
        std::size_t units = commandLine ? length(commandLine) : 0;
        units += applicationName ? length(applicationName) : 0;
        units += currentDirectory ? length(currentDirectory) : 0;
        auto bigText = std::make_unique<char[]>(4 * units + 16);
        auto bigArgv = std::make_unique<char*[]>(units + 4);
        auto bigPath = std::make_unique<char[]>(4 * units + 16);
        auto bigDirectory = std::make_unique<char[]>(4 * units + 16);
        startWith(applicationName, commandLine, currentDirectory, standard, bigText.get(), 4 * units + 16,
                  bigArgv.get(), units + 4, bigPath.get(), 4 * units + 16, bigDirectory.get(), 4 * units + 16, pid,
                  error);
    }
    if (pid < 0) {
        SetLastError(win32ErrorFromErrno(error));
        return FALSE;
    }
    if (insideExceptionFilter()) {
        // The crash reporter reads this process's memory: where the system restricts that to
        // ancestors, let this one child do it.
        prctl(PR_SET_PTRACER, static_cast<unsigned long>(pid), 0, 0, 0);
    }
    int processFd = openProcessDescriptor(pid);
    int threadFd = processFd >= 0 ? fcntl(processFd, F_DUPFD_CLOEXEC, 0) : -1;
    HANDLE process = threadFd >= 0 ? allocateHandle(HandleKind::Process, processFd, pid, nullptr) : nullptr;
    HANDLE thread = process ? allocateHandle(HandleKind::Thread, threadFd, pid, nullptr) : nullptr;
    if (process) {
        handleSlot(process)->started = true;
    }
    if (!thread) {
        // Nothing to give the caller: the process must not run unseen.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (process) {
            freeHandle(handleSlot(process));
        }
        if (processFd >= 0) {
            close(processFd);
        }
        if (threadFd >= 0) {
            close(threadFd);
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    processInformation->hProcess = process;
    processInformation->hThread = thread;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    // The main thread of a process has the process's id.
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto* slot = handleSlot(process, HandleKind::Process);
    if (!slot || !exitCode) {
        if (slot) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    siginfo_t info{};
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(slot->fd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        SetLastError(win32ErrorFromErrno(errno));
        return FALSE;
    }
    if (info.si_pid == 0) {
        *exitCode = STILL_ACTIVE;
    } else if (info.si_code == CLD_EXITED) {
        *exitCode = static_cast<DWORD>(info.si_status);
    } else {
        *exitCode = 128 + static_cast<DWORD>(info.si_status);
    }
    return TRUE;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(gettid());
}
