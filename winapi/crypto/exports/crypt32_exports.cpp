// The data-protection functions of "crypt32.dll", handed to the kernel area's library lookup
// when the program starts. Linked as an object, so that it is there even though nothing calls
// it by name.

#include <array>

#include "winapi/data_protection.h"
#include "winapi/src/library_exports.h"

namespace {

const bool registered = [] {
    using winapi::detail::exported;
    static const std::array<winapi::detail::LibraryExport, 2> exports{{
        {"CryptProtectData", exported(CryptProtectData)},
        {"CryptUnprotectData", exported(CryptUnprotectData)},
    }};
    winapi::detail::addLibraryExports("crypt32.dll", exports);
    return true;
}();

} // namespace
