#include "src/frontend/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

namespace vx7::frontend {

namespace {

// The length of the well-formed UTF-8 sequence at text[at], or 0 when there is none.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    // The second byte's range depends on the lead; the others are plain continuation bytes.
    if (byte(at + 1) < low || byte(at + 1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// ASCII that needs no escape.
constexpr std::array<bool, 256> plainBytes = [] {
    std::array<bool, 256> plain{};
    for (std::size_t byte = 0x20; byte < 0x80; ++byte) {
        plain[byte] = byte != '"' && byte != '\\';
    }
    return plain;
}();

bool plain(char c)
{
    return plainBytes[static_cast<unsigned char>(c)];
}

// How many bytes at the start of the text are plain: eight at a time while they all are.
std::size_t plainLength(std::string_view text)
{
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highs = ones * 0x80;
    // Whether a byte of x lies below n (at most 0x80); exact for the word as a whole.
    const auto anyBelow = [](uint64_t x, uint64_t n) { return ((x - ones * n) & ~x & highs) != 0; };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t bytes;
        std::memcpy(&bytes, text.data() + at, sizeof bytes);
        if ((bytes & highs) != 0 || anyBelow(bytes, 0x20) || anyBelow(bytes ^ (ones * '"'), 1) ||
            anyBelow(bytes ^ (ones * '\\'), 1)) {
            break;
        }
    }
    while (at < text.size() && plain(text[at])) {
        ++at;
    }
    return at;
}

} // namespace

JsonText& JsonText::quoted(std::string_view value, std::string_view after)
{
    const std::size_t length = plainLength(value);
    if (length < value.size()) {
        return escaped(value, length).raw(after);
    }
    // Most strings are plain: written with their quotes at once.
    const std::size_t start = text_.size();
    text_.resize(start + value.size() + 2 + after.size());
    char* out = text_.data() + start;
    out[0] = '"';
    std::memcpy(out + 1, value.data(), value.size());
    out[1 + value.size()] = '"';
    std::memcpy(out + 2 + value.size(), after.data(), after.size());
    return *this;
}

JsonText& JsonText::escaped(std::string_view value, std::size_t plainLength)
{
    text_ += '"';
    std::size_t plainFrom = 0;
    std::size_t at = plainLength;
    while (at < value.size()) {
        const auto c = static_cast<unsigned char>(value[at]);
        if (plain(value[at])) {
            ++at;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(value, at);
            if (length == 0) {
                // Not quoted: the text may be a reply's, and the message is logged.
                throw std::runtime_error("The result holds text that is not UTF-8");
            }
            at += length;
            continue;
        }
        text_.append(value.substr(plainFrom, at - plainFrom));
        switch (c) {
        case '"':
            text_ += "\\\"";
            break;
        case '\\':
            text_ += "\\\\";
            break;
        case '\b':
            text_ += "\\b";
            break;
        case '\f':
            text_ += "\\f";
            break;
        case '\n':
            text_ += "\\n";
            break;
        case '\r':
            text_ += "\\r";
            break;
        case '\t':
            text_ += "\\t";
            break;
        default:
            text_ += fmt::format("\\u{:04x}", c);
            break;
        }
        plainFrom = ++at;
    }
    text_.append(value.substr(plainFrom));
    text_ += '"';
    return *this;
}

} // namespace vx7::frontend
