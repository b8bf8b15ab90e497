/*
 * Builds the ways in which a service may repeat a typed text, plus a fixed set of echoes encoded
 * beyond such forms, for tests that search output for the typed text. echoForms trims the text and
 * derives each form with ICU case mapping and normalization, nlohmann JSON escaping, and local
 * HTML, percent and full-width encoders. It then drops each form whose text a form kept earlier
 * already has. encodedEchoes returns hand-written cases whose traces list every text that must not
 * appear, and joined turns spread pieces into one text.
 */
#include "tests/support/echo_forms.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace vx7::testing {

namespace {

icu::UnicodeString unicodeOf(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(text);
}

std::string utf8Of(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string trimmedText(const std::string& text)
{
    // Only blanks are trimmed, not tabs or newlines; a text of blanks alone gives an empty string.
    auto first = text.find_first_not_of(' ');
    auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::string nfd(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    // NFD splits an accented letter into its base letter and a combining mark, for example "é"
    // into "e" followed by U+0301.
    return utf8Of(icu::Normalizer2::getNFDInstance(status)->normalize(unicodeOf(text), status));
}

std::string nfc(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    return utf8Of(icu::Normalizer2::getNFCInstance(status)->normalize(unicodeOf(text), status));
}

std::string jsonEscaped(const std::string& text)
{
    auto quoted = nlohmann::json(text).dump(-1, ' ', true);
    return quoted.substr(1, quoted.size() - 2);
}

// Every UTF-16 unit as "\uXXXX".
std::string jsonEveryUnit(const std::string& text)
{
    auto units = unicodeOf(text);
    std::string out;
    for (int32_t i = 0; i < units.length(); ++i) {
        // A character above U+FFFF gives two escapes, one for each of its surrogate units.
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(units.charAt(i)));
    }
    return out;
}

// The five special characters by name, others beyond ASCII by number.
std::string htmlEscaped(const std::string& text)
{
    auto characters = unicodeOf(text);
    std::string out;
    for (int32_t i = 0; i < characters.length();) {
        // Steps by whole code points, so a character above U+FFFF gives one numeric reference, not
        // two; "å" gives "&#229;".
        UChar32 c = characters.char32At(i);
        i += U16_LENGTH(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if (c < 0x80) {
                out += static_cast<char>(c);
            } else {
                out += fmt::format("&#{};", c);
            }
        }
    }
    return out;
}

// As a form sends it in an address: blanks as "+", every other byte but letters and digits
// escaped.
std::string percentEncoded(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c == ' ') {
            out += '+';
        } else if (std::isalnum(c) != 0 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string fullWidth(const std::string& text)
{
    icu::UnicodeString out;
    auto characters = unicodeOf(text);
    for (int32_t i = 0; i < characters.length();) {
        UChar32 c = characters.char32At(i);
        i += U16_LENGTH(c);
        // Printable ASCII from "!" to "~" moves to the full-width block starting at U+FF01, so "A"
        // (0x41) becomes U+FF21. The blank and all other characters stay as they are.
        out.append(c > 0x20 && c < 0x7F ? c - 0x21 + 0xFF01 : c);
    }
    return utf8Of(out);
}

std::string codePoints(const std::string& text, int32_t start, int32_t count)
{
    auto characters = unicodeOf(text);
    // Offsets count code points. moveIndex32 stops at the end of the text, so a part that runs
    // past it is cut short.
    int32_t from = characters.moveIndex32(0, start);
    int32_t to = characters.moveIndex32(from, count);
    return utf8Of(characters.tempSubStringBetween(from, to));
}

} // namespace

std::vector<EchoForm> echoForms(const std::string& typed)
{
    const auto trimmed = trimmedText(typed);
    // Parts are counted in characters as a person sees them.
    const auto composed = nfc(trimmed);
    const auto length = unicodeOf(composed).countChar32();
    // Upper and lower case use the root locale, so no language-specific rules apply.
    std::vector<EchoForm> forms{
        {"as typed", typed},
        {"trimmed", trimmed},
        {"upper case", utf8Of(unicodeOf(trimmed).toUpper(icu::Locale::getRoot()))},
        {"lower case", utf8Of(unicodeOf(trimmed).toLower(icu::Locale::getRoot()))},
        {"case folded", utf8Of(unicodeOf(trimmed).foldCase())},
        {"decomposed", nfd(trimmed)},
        {"decomposed upper case", nfd(utf8Of(unicodeOf(trimmed).toUpper(icu::Locale::getRoot())))},
        {"JSON", jsonEscaped(trimmed)},
        {"JSON, every character escaped", jsonEveryUnit(trimmed)},
        {"HTML", htmlEscaped(trimmed)},
        {"address", percentEncoded(trimmed)},
        {"HTML of JSON of the decomposed text", htmlEscaped(jsonEscaped(nfd(trimmed)))},
        {"address of HTML", percentEncoded(htmlEscaped(trimmed))},
        {"full width", fullWidth(trimmed)},
    };
    // A part is taken only from a text longer than that part, so neither part repeats the whole
    // text. Thirteen characters give both parts; six give only the four characters from the second
    // one on.
    if (length > 12) {
        forms.push_back({"first 12 characters", codePoints(composed, 0, 12)});
    }
    if (length > 5) {
        forms.push_back({"a part of four characters", codePoints(composed, 1, 4)});
    }
    // The first form is always kept; each later form is kept only if no kept form has the same
    // text. For "abc", the forms "trimmed", "lower case" and "case folded" all equal "abc" and are
    // dropped.
    std::vector<EchoForm> distinct{forms.front()};
    for (auto& form : forms) {
        if (std::none_of(distinct.begin(), distinct.end(), [&](const EchoForm& f) { return f.text == form.text; })) {
            distinct.push_back(std::move(form));
        }
    }
    return distinct;
}

std::vector<EncodedEcho> encodedEchoes()
{
    auto one = [](std::string name, std::string typed, std::string echoed) {
        // Each single-text echo lists both the typed text and the echoed one among its traces.
        return EncodedEcho{std::move(name), typed, {echoed}, {typed, echoed}};
    };
    const std::string pieces = "q7#Zx9@Lm2$Wk5&Pv8";
    std::vector<std::string> spread;
    // The 18 characters split into six pieces of three, each sent as a text of its own; the traces
    // add the whole text to the pieces.
    for (std::size_t at = 0; at < pieces.size(); at += 3) {
        spread.push_back(pieces.substr(at, 3));
    }
    auto spreadTraces = spread;
    spreadTraces.push_back(pieces);
    return {
        one("HTML named references", "Bl\u00e5b\u00e6r-42", "Bl&aring;b&aelig;r-42"),
        // Also as the log would show the bytes escaped.
        EncodedEcho{"Latin-1 bytes", "Bl\u00e5b\u00e6r-42", {"Bl\xe5" "b\xe6" "r-42"},
                    {"Bl\u00e5b\u00e6r-42", "Bl\xe5" "b\xe6" "r-42", "Bl\\xE5b\\xE6r-42"}},
        one("Latin-1 percent escapes", "bl\u00e5b\u00e6r12", "bl%E5b%E6r12"),
        one("UTF-8 read as Latin-1", "bl\u00e5b\u00e6rgr\u00f8d",
            "bl\u00c3\u00a5b\u00c3\u00a6rgr\u00c3\u00b8d"),
        one("accents as plain letters", "r\u00f8dgr\u00f8d\u00e5\u00e6\u00f8", "rodgrodaaeo"),
        one("Turkish upper case", "k\u0131rm\u0131z\u0131", "KIRMIZI"),
        one("decomposed and cut before an accent", "Cr\u00e8me-br\u00fbl\u00e9e", "Cre\u0300me-bru"),
        one("escape-like characters escaped", "<\\x>", "&lt;\\x&gt;"),
        one("Base64", "Correct-Horse-7", "Q29ycmVjdC1Ib3JzZS03"),
        one("letters spaced out", "p4ss-port", "p 4 s s - p o r t"),
        EncodedEcho{"pieces of three over six texts", pieces, spread, spreadTraces},
        EncodedEcho{"the control: nothing of it", "Zq-90-unrelated", {"Unknown user bob"}, {"Zq-90-unrelated"}},
    };
}

std::string joined(const std::vector<std::string>& texts)
{
    std::string text;
    for (const auto& piece : texts) {
        // No blank goes before the first piece: {"ab", "cd"} gives "ab cd".
        text += (text.empty() ? "" : " ") + piece;
    }
    return text;
}

} // namespace vx7::testing
