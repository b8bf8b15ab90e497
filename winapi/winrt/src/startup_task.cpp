/*
 * Maps a startup task to autostart entries on disk. The task id, checked as an entry name, locates
 * a user entry and a machine-wide entry, and State reads the machine-wide one first.
 * RequestEnableAsync and Disable act on what State reports and only write or remove the user
 * entry. Each public call first checks for an injected test failure, and the async methods return
 * operations that are already complete, carrying any hresult_error as their failure.
 */
#include "winapi/startup_task.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>


#include "winapi/locations.h"
#include "winapi/src/autostart_entry.h"
#include "winapi/src/startup_task_failure.h"
#include "winapi/src/utf.h"

namespace winrt::Windows::ApplicationModel {

namespace fs = std::filesystem;
using Foundation::IAsyncOperation;

namespace {

enum class Entry { Missing, Shown, Hidden };

void failIfInjected()
{
    if (auto failure = winapi::detail::injectedStartupTaskFailure()) {
        throw_hresult(failure->code, failure->message);
    }
}

[[noreturn]] void throwFileError(int error)
{
    // Permission and read-only file system errors become ERROR_ACCESS_DENIED; any other errno, for
    // example ENOSPC, becomes ERROR_CANTWRITE.
    bool denied = error == EACCES || error == EPERM || error == EROFS;
    throw_hresult(HRESULT_FROM_WIN32(denied ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE));
}

std::string entryName(const hstring& taskId)
{
    auto name = winapi::detail::toUtf8(taskId);
    if (!winapi::detail::isAutostartEntryName(name)) {
        throw hresult_invalid_argument();
    }
    return name;
}

// Whether the entry exists and whether the desktop is told to leave it out.
Entry readEntry(const fs::path& path)
{
    std::error_code error;
    // An error from exists is thrown rather than being read as a missing entry.
    if (!fs::exists(path, error)) {
        if (error) {
            throwFileError(error.value());
        }
        return Entry::Missing;
    }
    auto lines = winapi::detail::readMainGroup(path);
    if (!lines) {
        throwFileError(EACCES);
    }
    for (const auto& line : *lines) {
        // Either key alone is enough to hide the entry; the first match decides.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return Entry::Hidden;
        }
    }
    return Entry::Shown;
}

void writeEntry(const fs::path& path, const std::string& name)
{
    std::error_code error;
    // The entry runs the executable this process was started from, read through /proc/self/exe.
    auto program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throwFileError(error.value());
    }
    if (int failure = winapi::detail::writeAutostartEntry(path, name, program.string())) {
        throwFileError(failure);
    }
}

fs::path userEntry(const hstring& taskId)
{
    return winapi::detail::autostartEntryPath(winapi::locations::userAutostartFolder(), entryName(taskId));
}

fs::path systemEntry(const hstring& taskId)
{
    return winapi::detail::autostartEntryPath(winapi::locations::systemAutostartFolder(), entryName(taskId));
}

} // namespace

IAsyncOperation<StartupTask> StartupTask::GetAsync(const hstring& taskId)
{
    try {
        failIfInjected();
        // Called only to validate the id, so a bad id fails the operation with E_INVALIDARG here
        // rather than at first use.
        entryName(taskId);
        return IAsyncOperation<StartupTask>::completed(StartupTask(taskId));
    } catch (const hresult_error&) {
        return IAsyncOperation<StartupTask>::failed(std::current_exception());
    }
}

StartupTaskState StartupTask::State() const
{
    failIfInjected();
    if (auto policy = readEntry(systemEntry(taskId_)); policy != Entry::Missing) {
        return policy == Entry::Hidden ? StartupTaskState::DisabledByPolicy : StartupTaskState::EnabledByPolicy;
    }
    switch (readEntry(userEntry(taskId_))) {
    case Entry::Missing: return StartupTaskState::Disabled;
    case Entry::Hidden: return StartupTaskState::DisabledByUser;
    case Entry::Shown: break;
    }
    return StartupTaskState::Enabled;
}

IAsyncOperation<StartupTaskState> StartupTask::RequestEnableAsync() const
{
    try {
        auto state = State();
        // Only Disabled leads to a write; DisabledByUser and both policy states come back
        // unchanged, and Enabled needs nothing.
        if (state == StartupTaskState::Disabled) {
            writeEntry(userEntry(taskId_), winapi::detail::toUtf8(taskId_));
            state = StartupTaskState::Enabled;
        }
        return IAsyncOperation<StartupTaskState>::completed(state);
    } catch (const hresult_error&) {
        return IAsyncOperation<StartupTaskState>::failed(std::current_exception());
    }
}

void StartupTask::Disable() const
{
    // Nothing is removed unless the user's entry is shown and no machine-wide entry exists, since
    // State reports policy first.
    if (State() != StartupTaskState::Enabled) {
        return;
    }
    if (int failure = winapi::detail::removeAutostartEntry(userEntry(taskId_))) {
        throwFileError(failure);
    }
}

} // namespace winrt::Windows::ApplicationModel
