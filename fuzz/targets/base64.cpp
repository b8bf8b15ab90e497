// Base64 text from outside: the protected settings and the single sign-on arguments.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = vx7::util::base64Decode(text);
    // Whatever decodes must encode back to text that decodes to the same bytes.
    if (vx7::util::base64Decode(vx7::util::base64Encode(decoded)) != decoded) {
        __builtin_trap();
    }
    vx7::util::base64UrlDecode(text);
    return 0;
}
