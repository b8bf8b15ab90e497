#include "src/util/control_characters/control_characters.h"

#include <fmt/format.h>

namespace vx7::util {

std::optional<ControlCharacter> controlCharacterAt(std::string_view text, std::size_t at)
{
    auto byteAt = [text](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    if (at >= text.size()) {
        return std::nullopt;
    }
    unsigned lead = byteAt(at);
    if (lead < 0x20 || lead == 0x7f) {
        return ControlCharacter{lead, 1};
    }
    if (lead == 0xc2 && byteAt(at + 1) >= 0x80 && byteAt(at + 1) <= 0x9f) {
        return ControlCharacter{byteAt(at + 1), 2};
    }
    if (lead == 0xe2 && byteAt(at + 1) == 0x80 && (byteAt(at + 2) == 0xa8 || byteAt(at + 2) == 0xa9)) {
        return ControlCharacter{0x2000 | (byteAt(at + 2) - 0x80), 3};
    }
    return std::nullopt;
}

namespace {

// What a lead byte begins: the sequence's length and the range of its second byte, narrowed where
// the first alone would allow an overlong form, a surrogate or a code point above U+10FFFF; a
// length of 0 for a byte that begins no sequence.
struct Lead {
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
};

Lead leadOf(unsigned byte)
{
    if (byte < 0x80) {
        return {1};
    }
    if (byte >= 0xc2 && byte <= 0xdf) {
        return {2};
    }
    if (byte >= 0xe0 && byte <= 0xef) {
        return {3, byte == 0xe0 ? 0xa0u : 0x80u, byte == 0xed ? 0x9fu : 0xbfu};
    }
    if (byte >= 0xf0 && byte <= 0xf4) {
        return {4, byte == 0xf0 ? 0x90u : 0x80u, byte == 0xf4 ? 0x8fu : 0xbfu};
    }
    return {};
}

// How many bytes from `at` (at most the sequence's length) continue the sequence that begins there.
std::size_t sequencePrefixLength(std::string_view text, std::size_t at, const Lead& lead)
{
    std::size_t length = 1;
    for (; length < lead.length && at + length < text.size(); ++length) {
        unsigned byte = static_cast<unsigned char>(text[at + length]);
        unsigned low = length == 1 ? lead.low : 0x80;
        unsigned high = length == 1 ? lead.high : 0xbf;
        if (byte < low || byte > high) {
            break;
        }
    }
    return length;
}

} // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    if (at >= text.size()) {
        return 0;
    }
    auto lead = leadOf(static_cast<unsigned char>(text[at]));
    if (lead.length == 0 || sequencePrefixLength(text, at, lead) != lead.length) {
        return 0;
    }
    return lead.length;
}

std::string replaceIllFormedUtf8(std::string_view text)
{
    std::string replaced;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (auto length = utf8SequenceLength(text, at); length != 0) {
            at += length;
            continue;
        }
        auto lead = leadOf(static_cast<unsigned char>(text[at]));
        replaced.append(text.substr(kept, at - kept));
        replaced += "\xEF\xBF\xBD";
        at += lead.length == 0 ? 1 : sequencePrefixLength(text, at, lead);
        kept = at;
    }
    if (kept == 0) {
        return std::string(text);
    }
    replaced.append(text.substr(kept));
    return replaced;
}

bool holdsControlCharacter(std::string_view text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (controlCharacterAt(text, at)) {
            return true;
        }
    }
    return false;
}

std::string escapeControlCharacters(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto control = controlCharacterAt(text, at);
        if (!control) {
            if (auto length = utf8SequenceLength(text, at); length != 0) {
                at += length;
                continue;
            }
            escaped.append(text.substr(kept, at - kept));
            escaped += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[at]));
            kept = ++at;
            continue;
        }
        escaped.append(text.substr(kept, at - kept));
        switch (control->code) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            escaped += control->code < 0x80 ? fmt::format("\\x{:02x}", static_cast<unsigned>(control->code))
                                            : fmt::format("\\u{:04x}", static_cast<unsigned>(control->code));
        }
        at += control->length;
        kept = at;
    }
    escaped.append(text.substr(kept));
    return escaped;
}

} // namespace vx7::util
