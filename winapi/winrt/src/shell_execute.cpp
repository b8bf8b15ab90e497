/*
 * Starts the launcher's opener command for an http, https or mailto address with posix_spawnp. It
 * returns at once with a value above 32 while a detached thread reaps the child. Refusals and
 * spawn errors both set the last error and return that code cast to HINSTANCE.
 */
#include "winapi/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

#include "winapi/src/errno_mapping.h"
#include "winapi/src/url_opener.h"
#include "winapi/src/utf.h"

extern char** environ;

namespace {

HINSTANCE failure(intptr_t code)
{
    SetLastError(static_cast<DWORD>(code));
    return reinterpret_cast<HINSTANCE>(code);
}

} // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int)
{
    using namespace winapi::detail;
    auto verb = fromWide(operation);
    auto address = toUtf8(fromWide(file));
    bool allowed = address.starts_with("http://") || address.starts_with("https://") || address.starts_with("mailto:");
    // An empty verb counts as open; any non-empty parameters string is refused.
    if ((!verb.empty() && verb != u"open") || (parameters && *parameters) || !allowed) {
        return failure(SE_ERR_ACCESSDENIED);
    }
    auto command = urlOpenerCommand();
    command.push_back(address);
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors from 3 upward are closed in the child, so the opener inherits only standard
    // input, output and error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return failure(static_cast<intptr_t>(win32ErrorFromErrno(error)));
    }
    // Not waited for; reaped whenever it ends.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));
}
