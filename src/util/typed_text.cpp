#include "src/util/typed_text.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace vx7::util {

namespace {

constexpr std::size_t windowLength = 4;
// A service escapes a text once, an address or a page around it once more: a few rounds of
// decoding reach the text, and each round is linear.
constexpr int decodingRounds = 4;
constexpr char32_t unknownCharacter = 0xFFFD;
constexpr char32_t lastCodePoint = 0x10FFFF;

void appendUtf8(std::string& out, char32_t c)
{
    if (c > lastCodePoint || (c >= 0xD800 && c <= 0xDFFF)) {
        c = unknownCharacter;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int digitValue(char c, int base)
{
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// Exactly `count` hexadecimal digits at `at`.
std::optional<char32_t> hexAt(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        int digit = digitValue(text[i], 16);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

bool isSurrogate(char32_t unit, char32_t first, char32_t last)
{
    return unit >= first && unit <= last;
}

// A JSON escape at `at` (a backslash): its length, 0 when it is not one.
std::size_t decodeJsonEscape(std::string_view text, std::size_t at, std::string& out)
{
    if (at + 1 >= text.size()) {
        return 0;
    }
    constexpr std::pair<char, char> simple[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                                {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};
    for (auto [escape, character] : simple) {
        if (text[at + 1] == escape) {
            out += character;
            return 2;
        }
    }
    auto unit = text[at + 1] == 'u' ? hexAt(text, at + 2, 4) : std::nullopt;
    if (!unit) {
        return 0;
    }
    if (isSurrogate(*unit, 0xD800, 0xDBFF) && text.substr(at + 6, 2) == "\\u") {
        auto low = hexAt(text, at + 8, 4);
        if (low && isSurrogate(*low, 0xDC00, 0xDFFF)) {
            appendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
            return 12;
        }
    }
    appendUtf8(out, *unit);
    return 6;
}

// An HTML character reference at `at` (an ampersand): its length, 0 when it is not one.
std::size_t decodeHtmlReference(std::string_view text, std::size_t at, std::string& out)
{
    std::size_t next = at + 1;
    if (next < text.size() && text[next] == '#') {
        ++next;
        int base = 10;
        if (next < text.size() && (text[next] == 'x' || text[next] == 'X')) {
            base = 16;
            ++next;
        }
        const std::size_t digits = next;
        char32_t value = 0;
        for (int digit; next < text.size() && (digit = digitValue(text[next], base)) >= 0; ++next) {
            // Past the last code point the value stays there: a replacement character.
            value = std::min<char32_t>(value * static_cast<char32_t>(base) + static_cast<char32_t>(digit),
                                       lastCodePoint + 1);
        }
        if (next == digits) {
            return 0;
        }
        appendUtf8(out, value);
        return next - at + (next < text.size() && text[next] == ';' ? 1 : 0);
    }
    constexpr std::pair<std::string_view, char32_t> named[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"nbsp;", 0xA0}};
    for (auto [name, character] : named) {
        auto candidate = text.substr(next, name.size());
        if (std::equal(candidate.begin(), candidate.end(), name.begin(), name.end(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
            })) {
            appendUtf8(out, character);
            return 1 + name.size();
        }
    }
    return 0;
}

// The text as compared: compatibility forms, full case folding and composition at once
// (NFKC_Casefold), text that is not UTF-8 as replacement characters, and "+" as the blank it
// stands for in an address.
std::u32string comparable(std::string_view text)
{
    auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const auto* normalizer = icu::Normalizer2::getNFKCCasefoldInstance(status);
    icu::UnicodeString folded;
    if (U_SUCCESS(status)) {
        folded = normalizer->normalize(source, status);
    }
    if (U_FAILURE(status)) {
        folded = source.foldCase();
    }
    std::u32string result;
    result.reserve(static_cast<std::size_t>(folded.length()));
    for (int32_t at = 0; at < folded.length();) {
        UChar32 c = folded.char32At(at);
        at += U16_LENGTH(c);
        result.push_back(c == '+' ? U' ' : static_cast<char32_t>(c));
    }
    return result;
}

std::u32string_view trimmed(std::u32string_view text)
{
    auto isBlank = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::size_t TypedTexts::WindowHash::operator()(const Window& window) const noexcept
{
    std::size_t hash = 0;
    for (char32_t c : window) {
        hash = (hash ^ c) * 0x100000001B3ULL;
    }
    return hash;
}

TypedTexts::TypedTexts(std::span<const std::string> texts)
{
    for (const auto& text : texts) {
        auto folded = comparable(text);
        auto typed = trimmed(folded);
        if (typed.empty()) {
            continue;
        }
        if (typed.size() < windowLength) {
            shortTexts_.emplace_back(typed);
            continue;
        }
        for (std::size_t at = 0; at + windowLength <= typed.size(); ++at) {
            windows_.insert(Window{typed[at], typed[at + 1], typed[at + 2], typed[at + 3]});
        }
    }
}

bool TypedTexts::heldIn(std::string_view text) const
{
    if (empty()) {
        return false;
    }
    std::string current(text);
    for (int round = 0;; ++round) {
        if (heldInComparable(comparable(current))) {
            return true;
        }
        if (round == decodingRounds) {
            return false;
        }
        auto decoded = decodeEscapes(current);
        if (decoded == current) {
            return false;
        }
        current = std::move(decoded);
    }
}

bool TypedTexts::heldInComparable(std::u32string_view text) const
{
    // A short text is at most three characters: the search stays linear.
    for (const auto& typed : shortTexts_) {
        if (text.find(typed) != std::u32string_view::npos) {
            return true;
        }
    }
    if (windows_.empty()) {
        return false;
    }
    for (std::size_t at = 0; at + windowLength <= text.size(); ++at) {
        if (windows_.contains(Window{text[at], text[at + 1], text[at + 2], text[at + 3]})) {
            return true;
        }
    }
    return false;
}

std::string decodeEscapes(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t used = 0;
        if (text[at] == '\\') {
            used = decodeJsonEscape(text, at, decoded);
        } else if (text[at] == '&') {
            used = decodeHtmlReference(text, at, decoded);
        } else if (text[at] == '%') {
            if (auto byte = hexAt(text, at + 1, 2)) {
                decoded += static_cast<char>(*byte);
                used = 3;
            }
        }
        if (used == 0) {
            decoded += text[at];
            used = 1;
        }
        at += used;
    }
    return decoded;
}

} // namespace vx7::util
