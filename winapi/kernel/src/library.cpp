/*
 * Emulates loading for a fixed set of system libraries. A module handle is the address of an entry
 * in a static four-entry array. LoadLibraryA finds that entry by case-insensitive name, and
 * GetProcAddress scans the entry's export list. Other areas append exports through
 * addLibraryExports, which, like GetProcAddress, holds the shared mutex while it touches the
 * lists.
 */
#include "winapi/library.h"

#include <strings.h>

#include <array>
#include <mutex>
#include <string_view>
#include <vector>

#include "winapi/clock.h"
#include "winapi/src/library_exports.h"

namespace {

using winapi::detail::LibraryExport;

struct Library {
    const char* name;
    std::vector<LibraryExport> exports;
};

struct Libraries {
    std::mutex mutex;
    // Fixed in number, so that a module handle (a pointer to its entry) stays valid.
    std::array<Library, 4> known{{
        {"kernel32.dll", {{"GetSystemTimeAsFileTime", winapi::detail::exported(GetSystemTimeAsFileTime)}}},
        {"crypt32.dll", {}},
        // Only its message table.
        {"winhttp.dll", {}},
        {"wininet.dll", {}},
    }};
};

Libraries& libraries()
{
    // A function-local static is built on first use, so calls made during the static
    // initialisation of other files still find it ready.
    static Libraries instance;
    return instance;
}

Library* find(LPCSTR fileName)
{
    for (auto& library : libraries().known) {
        // A null name matches nothing, so LoadLibraryA fails for it.
        if (fileName && strcasecmp(fileName, library.name) == 0) {
            return &library;
        }
    }
    return nullptr;
}

} // namespace

namespace winapi::detail {

void addLibraryExports(const char* library, std::span<const LibraryExport> exports)
{
    std::lock_guard lock(libraries().mutex);
    if (Library* entry = find(library)) {
        entry->exports.insert(entry->exports.end(), exports.begin(), exports.end());
    }
}

} // namespace winapi::detail

HMODULE LoadLibraryA(LPCSTR fileName)
{
    if (Library* library = find(fileName)) {
        return reinterpret_cast<HMODULE>(library);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    std::lock_guard lock(libraries().mutex);
    for (const auto& library : libraries().known) {
        // The handle is compared against entry addresses and never cast back and read, so an
        // unknown handle is never dereferenced.
        if (reinterpret_cast<const Library*>(module) != &library) {
            continue;
        }
        for (const auto& entry : library.exports) {
            if (procName && std::string_view(entry.name) == procName) {
                return entry.address;
            }
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
