#include "winapi/startup_task.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

#include "winapi/locations.h"
#include "winapi/src/replacement_file.h"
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
    bool denied = error == EACCES || error == EPERM || error == EROFS;
    throw_hresult(HRESULT_FROM_WIN32(denied ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE));
}

std::string fileName(const hstring& taskId)
{
    auto name = winapi::detail::toUtf8(taskId);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos
        || name.find('\0') != std::string::npos) {
        throw hresult_invalid_argument();
    }
    return name + ".desktop";
}

// Whether the entry exists and whether the desktop is told to leave it out.
Entry readEntry(const fs::path& path)
{
    std::error_code error;
    if (!fs::exists(path, error)) {
        if (error) {
            throwFileError(error.value());
        }
        return Entry::Missing;
    }
    std::ifstream in(path);
    if (!in) {
        throwFileError(EACCES);
    }
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")) {
            return Entry::Hidden;
        }
    }
    return Entry::Shown;
}

// A string value of a desktop entry: backslashes and control characters escaped.
std::string escapeString(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// The Exec value that runs the program with no argument: the path in double quotes, with the
// characters that are special inside them escaped, and percent signs doubled.
std::string execValue(const std::string& program)
{
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += '"';
    return escapeString(quoted);
}

void writeEntry(const fs::path& path, const std::string& name)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        throwFileError(error.value());
    }
    auto program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throwFileError(error.value());
    }
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + escapeString(name) + "\nExec="
                        + execValue(program.string()) + "\nX-GNOME-Autostart-enabled=true\n";
    if (int failure = winapi::detail::writeReplacementFile(path, entry)) {
        throwFileError(failure);
    }
}

fs::path userEntry(const hstring& taskId)
{
    return winapi::locations::userAutostartFolder() / fileName(taskId);
}

fs::path systemEntry(const hstring& taskId)
{
    return winapi::locations::systemAutostartFolder() / fileName(taskId);
}

} // namespace

IAsyncOperation<StartupTask> StartupTask::GetAsync(const hstring& taskId)
{
    try {
        failIfInjected();
        fileName(taskId);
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
    if (State() != StartupTaskState::Enabled) {
        return;
    }
    if (::unlink(userEntry(taskId_).c_str()) != 0 && errno != ENOENT) {
        throwFileError(errno);
    }
}

} // namespace winrt::Windows::ApplicationModel
