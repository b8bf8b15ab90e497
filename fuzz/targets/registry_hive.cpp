// A registry hive file of the stand-in, as any process of the user may have written it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "winapi/src/registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    winapi::detail::RegistryKey root;
    auto result = winapi::detail::parseHive(std::string_view(reinterpret_cast<const char*>(data), size), root);
    if (result != ERROR_SUCCESS && result != ERROR_BADDB) {
        __builtin_trap();
    }
    return 0;
}
