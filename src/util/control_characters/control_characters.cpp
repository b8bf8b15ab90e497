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

std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    auto byteAt = [text](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    if (at >= text.size()) {
        return 0;
    }
    unsigned lead = byteAt(at);
    if (lead < 0x80) {
        return 1;
    }
    // The range of the second byte narrows where the first alone would allow an overlong form, a
    // surrogate or a code point above U+10FFFF.
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    } else {
        return 0;
    }
    if (byteAt(at + 1) < low || byteAt(at + 1) > high) {
        return 0;
    }
    for (std::size_t next = 2; next < length; ++next) {
        if (byteAt(at + next) < 0x80 || byteAt(at + next) > 0xbf) {
            return 0;
        }
    }
    return length;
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
