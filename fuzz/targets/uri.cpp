// Addresses from outside (links the page opens, addresses of requests) and the host map that
// redirects them: the first line of the input is the map, the rest the address.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "winapi/src/host_map.h"
#include "winapi/uri.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto newline = input.find('\n');
    std::string map(input.substr(0, newline));
    std::string address(newline == std::string_view::npos ? input : input.substr(newline + 1));
    (void)winapi::detail::mapUrl(address, map);

    std::u16string units;
    for (unsigned char byte : address) {
        units += static_cast<char16_t>(byte);
    }
    try {
        winrt::Windows::Foundation::Uri uri(units);
        (void)uri.SchemeName();
    } catch (const winrt::hresult_invalid_argument&) {
    }
    return 0;
}
