#include "winapi/library.h"

#include <strings.h>

#include <array>
#include <string_view>

#include "winapi/clock.h"
#include "winapi/data_protection.h"

namespace {

struct Export {
    const char* name;
    FARPROC address;
};

struct Library {
    const char* name;
    std::array<Export, 2> exports;
};

template <typename F>
FARPROC exported(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

const std::array<Library, 4>& libraries()
{
    static const std::array<Library, 4> known{{
        {"kernel32.dll", {{{"GetSystemTimeAsFileTime", exported(GetSystemTimeAsFileTime)}, {nullptr, nullptr}}}},
        {"crypt32.dll",
         {{{"CryptProtectData", exported(CryptProtectData)}, {"CryptUnprotectData", exported(CryptUnprotectData)}}}},
        // Only its message table.
        {"winhttp.dll", {{{nullptr, nullptr}, {nullptr, nullptr}}}},
        {"wininet.dll", {{{nullptr, nullptr}, {nullptr, nullptr}}}},
    }};
    return known;
}

} // namespace

HMODULE LoadLibraryA(LPCSTR fileName)
{
    for (const auto& library : libraries()) {
        if (fileName && strcasecmp(fileName, library.name) == 0) {
            return reinterpret_cast<HMODULE>(const_cast<Library*>(&library));
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    for (const auto& library : libraries()) {
        if (reinterpret_cast<const Library*>(module) != &library) {
            continue;
        }
        for (const auto& entry : library.exports) {
            if (entry.name && procName && std::string_view(entry.name) == procName) {
                return entry.address;
            }
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}
