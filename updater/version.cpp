/*
 * Turns version text into four 32-bit numbers and back, for narrow and UTF-16 text alike. Both
 * constructors go through parse, which cuts the text at each dot and gives every piece to
 * toNumber. toString formats the four numbers, and toWString widens that result.
 */
#include "updater/version.h"

#include <stdexcept>

#include "updater/format.h"

namespace vx7::updater {

namespace {

template <typename Char>
bool isSpace(Char c)
{
    // The C locale's white space, compared as Char so that UTF-16 text needs no locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The rules of the system's stoul in base 10 with a 32-bit unsigned long: leading white space and
// a sign allowed, conversion up to the first non-digit, a minus sign negating modulo 2^32.
template <typename Char>
uint32_t toNumber(std::basic_string_view<Char> text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size() || text[i] < '0' || text[i] > '9') {
        throw std::invalid_argument("invalid stoul argument");
    }
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Checked after every digit, so the 64-bit value stays below 2^32 times 10 and cannot
        // wrap; "4294967296" throws at its last digit.
        if (value > UINT32_MAX) {
            throw std::out_of_range("stoul argument out of range");
        }
    }
    auto number = static_cast<uint32_t>(value);
    // For example "-1" gives 0u - 1 = 4294967295.
    return negative ? static_cast<uint32_t>(0u - number) : number;
}

template <typename Char>
std::array<uint32_t, 4> parse(std::basic_string_view<Char> text)
{
    std::array<uint32_t, 4> components{};
    for (auto& component : components) {
        auto dot = text.find(Char('.'));
        component = toNumber(text.substr(0, dot));
        text = dot == std::basic_string_view<Char>::npos ? std::basic_string_view<Char>() : text.substr(dot + 1);
    }
    return components;
}

} // namespace

Version::Version(std::string_view text) : components(parse(text)) {}

Version::Version(std::u16string_view text) : components(parse(text)) {}

std::string Version::toString() const
{
    return format("{}.{}.{}.{}", components[0], components[1], components[2], components[3]);
}

std::u16string Version::toWString() const
{
    auto narrow = toString();
    return {narrow.begin(), narrow.end()};
}

} // namespace vx7::updater
