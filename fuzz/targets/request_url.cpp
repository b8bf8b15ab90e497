// Addresses of the page's requests to the local API: the path and query parsing, and the
// password masking that every logged address passes through.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "src/frontend/request_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string url(reinterpret_cast<const char*>(data), size);
    try {
        (void)vx7::frontend::parseRequestUrl(url);
    } catch (const std::runtime_error&) {
    }
    (void)vx7::frontend::maskPasswords(url);
    return 0;
}
