// Texts of the service that the log looks through for what was typed into the log-in form: the
// decoding of their JSON, HTML and percent escapes and the comparison.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/typed_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vx7::util::decodeEscapes(text);
    // The first line is what was typed, the rest the service's text.
    auto end = text.find('\n');
    std::vector<std::string> typed{std::string(text.substr(0, end))};
    auto service = end == std::string_view::npos ? text : text.substr(end + 1);
    (void)vx7::util::TypedTexts(typed).heldIn(service);
    return 0;
}
