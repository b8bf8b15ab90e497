/*
 * Opens an address by starting the opener command, xdg-open unless tests set another, with the
 * address as its last argument. LaunchUriAsync checks the scheme, starts the process and returns a
 * pending operation. A detached thread waits on a process descriptor for up to openerPatience and
 * completes true if the opener is still running. It then reaps the opener and reports its exit
 * status, and the completer ignores any completion after the first.
 */
#include "winapi/launcher.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "winapi/process_start.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/pidfd.h"
#include "winapi/src/url_opener.h"
#include "winapi/src/utf.h"

namespace winapi::detail {

namespace {

// How long an opener may run before it counts as having opened the address.
constexpr std::chrono::seconds openerPatience{10};

// The opener command shared with ShellExecuteW; an empty optional means the default.
struct OpenerSetting {
    std::mutex mutex;
    std::optional<std::vector<std::string>> command;
};

OpenerSetting& openerSetting()
{
    static OpenerSetting setting;
    return setting;
}

} // namespace

std::vector<std::string> urlOpenerCommand()
{
    auto& setting = openerSetting();
    std::lock_guard lock(setting.mutex);
    return setting.command.value_or(std::vector<std::string>{"xdg-open"});
}

void setUrlOpenerCommand(std::optional<std::vector<std::string>> command)
{
    auto& setting = openerSetting();
    std::lock_guard lock(setting.mutex);
    setting.command = std::move(command);
}

} // namespace winapi::detail

namespace winrt::Windows::System {

using Foundation::IAsyncOperation;

namespace {

// Waits for the opener on a thread of its own, reports, and reaps it whenever it ends.
void watchOpener(pid_t pid, IAsyncOperation<bool>::Completer completer)
{
    int fd = winapi::detail::openProcessDescriptor(pid);
    // Without a process descriptor the patience wait is skipped, and the result waits for the
    // opener to exit.
    if (fd >= 0) {
        pollfd ended{fd, POLLIN, 0};
        auto patience = std::chrono::milliseconds(winapi::detail::openerPatience).count();
        // poll returns 0 on timeout, so an opener still running after 10,000 ms counts as success;
        // an earlier exit makes the descriptor readable.
        bool stillRunning = poll(&ended, 1, static_cast<int>(patience)) == 0;
        close(fd);
        if (stillRunning) {
            completer.complete(true);
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Ignored when the opener already counted as successful.
    completer.complete(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

IAsyncOperation<bool> Launcher::LaunchUriAsync(const Foundation::Uri& uri)
{
    auto scheme = uri.SchemeName();
    if (scheme != u"http" && scheme != u"https" && scheme != u"mailto") {
        return IAsyncOperation<bool>::failed(std::make_exception_ptr(
            hresult_error(E_ACCESSDENIED, u"Only http, https and mailto addresses are opened.")));
    }
    auto command = winapi::detail::urlOpenerCommand();
    command.push_back(winapi::detail::toUtf8(uri.AbsoluteUri()));
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    int error = 0;
    // argv[0] is searched on PATH; a negative pid leaves the errno in error, which becomes a Win32
    // HRESULT.
    pid_t pid = winapi::ProcessStart().startSearchingPath(argv[0], argv.data(), nullptr, error);
    if (pid < 0) {
        return IAsyncOperation<bool>::failed(std::make_exception_ptr(
            hresult_error(HRESULT_FROM_WIN32(winapi::detail::win32ErrorFromErrno(error)))));
    }
    auto [operation, completer] = IAsyncOperation<bool>::pending();
    std::thread(watchOpener, pid, completer).detach();
    return operation;
}

} // namespace winrt::Windows::System
