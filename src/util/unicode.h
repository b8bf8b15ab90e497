#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx7::util {

// UTF-8 to UTF-16, one unit per character of the Basic Multilingual Plane; malformed input
// becomes U+FFFD. A bad continuation byte after a lead byte is logged at info level.
std::u16string toUtf16(std::string_view utf8);
// The same conversion, appended to the output (no allocation per call once it has room).
void appendUtf16(std::string_view utf8, std::u16string& output);
// The same conversion into room for utf8.size() units; returns the number written.
std::size_t writeUtf16(std::string_view utf8, char16_t* output);
// Every unit is encoded on its own (surrogates are not paired).
std::string toUtf8(std::u16string_view utf16);
// Unit-cost insertions, deletions and substitutions of UTF-16 units. When either string is
// 256 units or longer after the common prefix and suffix are stripped, the result is the
// longer remaining length.
std::size_t levenshteinDistance(std::u16string_view a, std::u16string_view b);

} // namespace vx7::util
