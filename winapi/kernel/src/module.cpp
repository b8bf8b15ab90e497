/*
 * Answers module queries for the running program. A null name gives a fixed marker handle for the
 * executable, while a named module is looked up among the known system libraries. Only the
 * executable has a file name, read from the /proc/self/exe link.
 */
#include "winapi/module.h"

#include "winapi/library.h"

#include <filesystem>
#include <system_error>

#include "winapi/src/utf.h"

namespace {

// Any non-null value serves: nothing dereferences a module handle.
HMODULE executableModule()
{
    static char marker;
    return reinterpret_cast<HMODULE>(&marker);
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName)
{
    if (moduleName != nullptr) {
        // The system libraries that the stand-in has are part of every program.
        auto name = winapi::detail::toUtf8(winapi::detail::fromWide(moduleName));
        return LoadLibraryA(name.c_str());
    }
    return executableModule();
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (module != nullptr && module != executableModule()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    auto wide = winapi::detail::toUtf16(path.string());
    // When the buffer is too small, the path is cut to size minus one units and terminated, and
    // size itself is returned. With size 0, nothing is written.
    if (wide.size() >= size) {
        if (size > 0) {
            wide.copy(fileName, size - 1);
            fileName[size - 1] = u'\0';
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    wide.copy(fileName, wide.size());
    fileName[wide.size()] = u'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}
