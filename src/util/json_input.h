#pragma once

// JSON from outside the program (service replies, files it reads, the page's requests,
// settings) is read only through these functions: parsing with a nesting limit, so that no later
// copy or conversion recurses without bound, and integers read with a range check.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vx7::util {

// Arrays and objects inside each other; the program's own formats need a handful.
inline constexpr std::size_t jsonNestingLimit = 128;

enum class JsonTail {
    Refused, // text after the value is a parse error
    Ignored, // the first value is taken and the rest is not looked at
};

// Comments are not accepted. Malformed or too deeply nested text throws
// nlohmann::json::parse_error; a number too large for a double, out_of_range 406.
nlohmann::json parseJson(std::string_view text, JsonTail tail = JsonTail::Refused);

// An integer number within T's range; true and false give 1 and 0. Anything else is the type
// error 302: a floating-point number is never converted, an integer out of range never cut.
template <std::integral T>
T jsonInteger(const nlohmann::json& value);

// An integer cut to its low 32 bits; true and false give 1 and 0. A floating-point number or
// another type is the type error 302.
std::int32_t jsonLow32Bits(const nlohmann::json& value);

// A number cut towards zero to a 32-bit signed integer; true and false give 1 and 0. A number
// whose whole part lies outside that range, or another type, is the type error 302.
std::int32_t jsonTruncatedInt32(const nlohmann::json& value);

} // namespace vx7::util
