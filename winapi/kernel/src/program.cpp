/*
 * Supplies the process-wide Windows calls on top of Linux: startup info, the command line,
 * splitting it into an argv block, environment variables and process exit. GetCommandLineW
 * rebuilds its text once from /proc/self/cmdline and keeps it for the life of the process.
 * CommandLineToArgvW feeds splitCommandLine an ArgumentCollector, which receives characters and
 * argument ends. It then packs the pointers and strings into a single malloc'd block.
 */
#include "winapi/program.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "winapi/module.h"
#include "winapi/src/command_line.h"
#include "winapi/src/command_line_quoting.h"
#include "winapi/src/utf.h"

namespace {

// Always holds one unfinished string at the end. After the last endArgument that string is empty,
// and the pop_back below drops it.
struct ArgumentCollector {
    std::vector<std::u16string> arguments{std::u16string()};
    void character(char16_t c) { arguments.back() += c; }
    void endArgument() { arguments.emplace_back(); }
};

} // namespace

void GetStartupInfoW(LPSTARTUPINFOW startupInfo)
{
    if (startupInfo) {
        *startupInfo = STARTUPINFOW{};
        // Everything except the size field stays zero.
        startupInfo->cb = sizeof(STARTUPINFOW);
    }
}

LPWSTR GetCommandLineW()
{
    // The kernel keeps the arguments NUL-separated; joined again by the quoting rules, splitting
    // the line gives them back.
    static std::u16string line = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::u16string joined;
        std::size_t start = 0;
        // A trailing NUL adds no empty argument, because start then equals the size and the loop
        // ends.
        while (start < all.size()) {
            auto end = all.find('\0', start);
            // Covers a last argument that has no terminating NUL.
            if (end == std::string::npos) {
                end = all.size();
            }
            if (start > 0) {
                joined += u' ';
            }
            winapi::detail::appendQuotedArgument(joined, winapi::detail::toUtf16(all.substr(start, end - start)));
            start = end + 1;
        }
        return joined;
    }();
    // The text lives in a static, so the pointer stays valid and must not be freed.
    return line.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count)
{
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ArgumentCollector collector;
    auto line = winapi::detail::fromWide(commandLine);
    // An empty or null line yields a single argument, the module's own path.
    if (line.empty()) {
        char16_t path[4096];
        DWORD length = GetModuleFileNameW(nullptr, path, 4096);
        collector.arguments.front().assign(path, length);
        collector.endArgument();
    } else {
        winapi::detail::splitCommandLine(line, collector);
    }
    collector.arguments.pop_back();
    // One block: the pointers, a null one, then the strings.
    std::size_t pointerBytes = (collector.arguments.size() + 1) * sizeof(LPWSTR);
    // Each argument needs its units plus a terminator. Example on 64-bit: for "ab" and "c", 24
    // pointer bytes plus 5 units (10 bytes) gives 34.
    std::size_t units = 0;
    for (const auto& argument : collector.arguments) {
        units += argument.size() + 1;
    }
    // Putting the pointers first keeps them aligned, and the WCHAR text after them starts at an
    // even offset.
    auto* block = static_cast<char*>(std::malloc(pointerBytes + units * sizeof(WCHAR)));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto** pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<WCHAR*>(block + pointerBytes);
    for (std::size_t i = 0; i < collector.arguments.size(); ++i) {
        const auto& argument = collector.arguments[i];
        pointers[i] = text;
        std::memcpy(text, argument.data(), argument.size() * sizeof(WCHAR));
        text[argument.size()] = u'\0';
        text += argument.size() + 1;
    }
    pointers[collector.arguments.size()] = nullptr;
    *count = static_cast<int>(collector.arguments.size());
    return pointers;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    auto narrowName = winapi::detail::toUtf8(winapi::detail::fromWide(name));
    // setenv cannot take these names, so they are refused here with a Windows error.
    if (narrowName.empty() || narrowName.find('=') != std::string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null value deletes the variable.
    int result = value ? ::setenv(narrowName.c_str(), winapi::detail::toUtf8(value).c_str(), 1)
                       : ::unsetenv(narrowName.c_str());
    if (result != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

void ExitProcess(UINT exitCode)
{
    // _exit runs no atexit handlers and does not flush stdio, so buffered output is written here
    // first.
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}
