#pragma once

#include <span>

#include "winapi/library.h"

namespace winapi::detail {

struct LibraryExport {
    const char* name;
    FARPROC address;
};

// Adds the functions of another area to one of the system libraries that LoadLibraryA knows, so
// that the kernel area needs no link to the areas above it. Safe during static initialisation.
void addLibraryExports(const char* library, std::span<const LibraryExport> exports);

template <typename F>
FARPROC exported(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

} // namespace winapi::detail
