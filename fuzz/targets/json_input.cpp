// The parsing function for all outside JSON and the checked integer reading.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace {

using nlohmann::json;
using vx7::util::jsonInteger;
using vx7::util::jsonLow32Bits;

void readNumbers(const json& value)
{
    try {
        jsonInteger<int>(value);
    } catch (const json::type_error&) {
    }
    try {
        jsonInteger<int64_t>(value);
    } catch (const json::type_error&) {
    }
    try {
        jsonInteger<uint32_t>(value);
    } catch (const json::type_error&) {
    }
    try {
        jsonLow32Bits(value);
    } catch (const json::type_error&) {
    }
}

// Every value, without recursion: the document may be as deep as the limit allows.
void readEveryNumber(const json& root)
{
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        readNumbers(*value);
        if (value->is_structured()) {
            for (const auto& element : *value) {
                pending.push_back(&element);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    json document;
    try {
        document = vx7::util::parseJson(text);
    } catch (const json::parse_error&) {
        return 0;
    } catch (const json::out_of_range&) {
        return 0;
    }
    // Within the limit the document is the one the library's own parser builds.
    if (document != json::parse(text) || document.dump() != json::parse(document.dump()).dump()) {
        __builtin_trap();
    }
    if (vx7::util::parseJson(text, vx7::util::JsonTail::Ignored) != document) {
        __builtin_trap();
    }
    readEveryNumber(document);
    return 0;
}
