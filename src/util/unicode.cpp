#include "src/util/unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <spdlog/spdlog.h>

namespace vx7::util {

namespace {

constexpr char16_t replacementCharacter = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

void logBadContinuation(std::size_t index)
{
    SPDLOG_INFO("Multi-byte character at index {} does not have format 10xxxxxx", index);
}

} // namespace

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string result;
    if (!utf8.empty()) {
        result.reserve(utf8.size());
        appendUtf16(utf8, result);
    }
    return result;
}

void appendUtf16(std::string_view utf8, std::u16string& result)
{
    // Never more units than bytes: room for all of them first, then written in place.
    const std::size_t start = result.size();
    result.resize(start + utf8.size());
    result.resize(start + writeUtf16(utf8, result.data() + start));
}

std::size_t writeUtf16(std::string_view utf8, char16_t* output)
{
    const std::size_t n = utf8.size();
    char16_t* out = output;
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time, as most words are.
        uint64_t eight = 0;
        if (i + 8 <= n && (std::memcpy(&eight, utf8.data() + i, 8), (eight & 0x8080808080808080) == 0)) {
            for (std::size_t k = 0; k < 8; ++k) {
                out[k] = static_cast<unsigned char>(utf8[i + k]);
            }
            out += 8;
            i += 8;
            continue;
        }
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            *out++ = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < n) {
            const auto c = static_cast<unsigned char>(utf8[i + 1]);
            if (isContinuation(c)) {
                *out++ = static_cast<char16_t>(((b & 0x1F) << 6) | (c & 0x3F));
            } else {
                *out++ = replacementCharacter;
                logBadContinuation(i + 1);
            }
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && i + 2 < n) {
            const auto c1 = static_cast<unsigned char>(utf8[i + 1]);
            const auto c2 = static_cast<unsigned char>(utf8[i + 2]);
            if (!isContinuation(c1)) {
                *out++ = replacementCharacter;
                logBadContinuation(i + 1);
                i += 2;
            } else if (!isContinuation(c2)) {
                *out++ = replacementCharacter;
                logBadContinuation(i + 2);
                i += 3;
            } else {
                *out++ = static_cast<char16_t>(((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
                i += 3;
            }
        } else {
            *out++ = replacementCharacter;
            i += 1;
        }
    }
    return static_cast<std::size_t>(out - output);
}

std::string toUtf8(std::u16string_view utf16)
{
    std::string result;
    result.reserve(utf16.size());
    for (char16_t u : utf16) {
        if (u < 0x80) {
            result.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (u >> 6)));
            result.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xE0 | (u >> 12)));
            result.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return result;
}

std::size_t levenshteinDistance(std::u16string_view a, std::u16string_view b)
{
    while (!a.empty() && !b.empty() && a.front() == b.front()) {
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    while (!a.empty() && !b.empty() && a.back() == b.back()) {
        a.remove_suffix(1);
        b.remove_suffix(1);
    }
    if (a.empty()) {
        return b.size();
    }
    if (b.empty()) {
        return a.size();
    }
    std::u16string_view longer = a;
    std::u16string_view shorter = b;
    if (b.size() > a.size()) {
        std::swap(longer, shorter);
    }
    if (longer.size() >= 256) {
        return longer.size();
    }
    // One row over the longer string; every value stays at or below 255.
    std::array<uint8_t, 256> row;
    for (std::size_t j = 0; j < longer.size(); ++j) {
        row[j] = static_cast<uint8_t>(j + 1);
    }
    uint8_t last = 0;
    for (std::size_t i = 0; i < shorter.size(); ++i) {
        const char16_t s = shorter[i];
        uint8_t diagonal = static_cast<uint8_t>(i);
        uint8_t left = static_cast<uint8_t>(i + 1);
        for (std::size_t j = 0; j < longer.size(); ++j) {
            const uint8_t up = row[j];
            const uint8_t value =
                longer[j] == s ? diagonal : static_cast<uint8_t>(std::min({diagonal, up, left}) + 1);
            diagonal = up;
            row[j] = value;
            left = value;
            last = value;
        }
    }
    return last;
}

} // namespace vx7::util
