// Texts from outside as the log lines hold them: whatever the bytes, the escaped text is valid
// UTF-8 without a control character, and escaping it again changes nothing. As stored files hold
// them: with U+FFFD in place of what is not UTF-8, valid UTF-8 that replacing again leaves as it
// is, and what the JSON library writes when it replaces.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/util/control_characters/control_characters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto escaped = vx7::util::escapeControlCharacters(text);
    for (std::size_t at = 0; at < escaped.size();) {
        auto length = vx7::util::utf8SequenceLength(escaped, at);
        if (length == 0 || vx7::util::controlCharacterAt(escaped, at)) {
            __builtin_trap();
        }
        at += length;
    }
    if (vx7::util::escapeControlCharacters(escaped) != escaped) {
        __builtin_trap();
    }
    auto replaced = vx7::util::replaceIllFormedUtf8(text);
    for (std::size_t at = 0; at < replaced.size();) {
        auto length = vx7::util::utf8SequenceLength(replaced, at);
        if (length == 0) {
            __builtin_trap();
        }
        at += length;
    }
    if (vx7::util::replaceIllFormedUtf8(replaced) != replaced
        || nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
               != nlohmann::json(replaced).dump()) {
        __builtin_trap();
    }
    return 0;
}
