/*
 * Decodes hexadecimal text two digits per byte, the first digit giving the high four bits.
 */
#include "updater/hex.h"

#include <stdexcept>
#include <string>

namespace vx7::updater {

namespace {

uint8_t digitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    // Any other character, a sign or a space included, is refused, and the character is named in
    // the message.
    throw std::invalid_argument(std::string("Invalid hexadecimal character: ") + c);
}

} // namespace

std::vector<uint8_t> hexDecode(std::string_view text)
{
    // An odd count is refused before any digit is looked at; empty text gives an empty vector.
    if (text.size() % 2 != 0) {
        throw std::invalid_argument("Hexadecimal string length must be modulo 2");
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Example: "3f" gives 3 << 4 | 15 = 63.
        bytes.push_back(static_cast<uint8_t>(digitValue(text[i]) << 4 | digitValue(text[i + 1])));
    }
    return bytes;
}

} // namespace vx7::updater
