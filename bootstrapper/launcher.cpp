/*
 * Chooses the program to start and starts it with the launcher's command line, either leaving it
 * to run (start) or waiting a bounded time for its exit code while relaying its output (ask).
 * launch builds the child's command line and sets an environment variable to the launcher's own
 * path, which the child inherits. candidates orders the paths that are tried: the path recorded in
 * the registry, then vx7.exe in the launcher's folder.
 */
#include "bootstrapper/launcher.h"

#include <chrono>

#include "bootstrapper/output_relay.h"
#include "winapi/format_message.h"
#include "winapi/handles.h"
#include "winapi/program.h"
#include "winapi/registry.h"

namespace vx7::bootstrapper {

namespace {

// The program inherits the launcher's handles and runs on its own.
bool start(const std::u16string& candidate, std::u16string& line)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Copies the launcher's own startup settings, including its standard handles, for the child.
    GetStartupInfoW(&startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(candidate.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    // Closing these handles only drops the launcher's references; the child keeps running.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// The program answers through the launcher, which passes its output on while it waits and no
// longer: a program that does not answer in time keeps running, but holds nothing of the
// launcher's, so whoever reads the launcher's output (a shell's "$(...)") is done when it ends.
bool ask(const std::u16string& candidate, std::u16string& line, std::optional<DWORD>& answer, DWORD limit)
{
    OutputRelay relay;
    if (!relay.ready()) {
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    relay.prepare(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(candidate.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        // The relay's destructor restores the last error, so the caller still reads
        // CreateProcessW's failure.
        return false;
    }
    // Taken once the child exists; the wait for exit and the relay's finish share this one
    // deadline, so the whole wait stays near `limit`.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    CloseHandle(process.hThread);
    relay.start();
    DWORD exitCode = 0;
    // The exit code is stored only when the child ended within the limit; otherwise `answer` stays
    // empty and true is still returned.
    if (WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0
        && GetExitCodeProcess(process.hProcess, &exitCode)) {
        answer = exitCode;
    }
    CloseHandle(process.hProcess);
    relay.finish(deadline);
    return true;
}

} // namespace

bool launch(const std::u16string& candidate, std::u16string_view commandLine, std::optional<DWORD>* answer,
            DWORD limit)
{
    // The program path is quoted so spaces in it stay one argument, e.g. "C:/a b/vx7.exe"
    // --version.
    std::u16string line = u"\"" + candidate + u"\" " + std::u16string(commandLine);
    std::u16string self = modulePath();
    SetEnvironmentVariableW(environmentVariable.data(), self.c_str());
    return answer ? ask(candidate, line, *answer, limit) : start(candidate, line);
}

std::optional<std::u16string> registryPath()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, registryKey.data(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Starts with room for 260 UTF-16 units, 520 bytes.
    std::u16string value(260, u'\0');
    DWORD size = 0;
    LSTATUS status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA) {
        size = static_cast<DWORD>(value.size() * sizeof(char16_t));
        status = RegQueryValueExW(key, u"path", nullptr, nullptr, reinterpret_cast<LPBYTE>(value.data()), &size);
        if (status == ERROR_MORE_DATA) {
            // Rounds the byte count up to whole units: 601 bytes gives 301 units.
            value.resize((size + 1) / sizeof(char16_t));
        }
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The reported size may include the terminating nulls, which the loop below strips.
    value.resize(size / sizeof(char16_t));
    while (!value.empty() && value.back() == u'\0') {
        value.pop_back();
    }
    return value;
}

std::u16string modulePath()
{
    std::u16string buffer(260, u'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // A truncated name fills the buffer exactly and sets ERROR_INSUFFICIENT_BUFFER; the buffer
        // then grows by 260 units, 260 to 520, and the call repeats.
        if (length == buffer.size() && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            buffer.resize(buffer.size() + 260);
            continue;
        }
        buffer.resize(length);
        return buffer;
    }
}

std::u16string ownFolderExecutable()
{
    // This system's paths separate folders with "/"; "\" is taken as well.
    std::u16string path = modulePath();
    auto separator = path.find_last_of(u"/\\");
    // The folder is everything before the last separator; with no separator the whole path is
    // used.
    std::u16string folder = separator == std::u16string::npos ? path : path.substr(0, separator);
    return folder + u"/vx7.exe";
}

std::vector<std::u16string> candidates()
{
    std::vector<std::u16string> list;
    if (auto installed = registryPath()) {
        list.push_back(std::move(*installed));
    }
    list.push_back(ownFolderExecutable());
    return list;
}

std::u16string systemMessage(DWORD error)
{
    LPWSTR text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                      | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0x0400, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    // When FormatMessageW finds no text, the result is empty.
    std::u16string message = text ? std::u16string(text, length) : std::u16string();
    LocalFree(text);
    return message;
}

} // namespace vx7::bootstrapper
