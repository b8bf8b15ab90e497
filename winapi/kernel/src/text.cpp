/*
 * Converts between UTF-8 and UTF-16, accepting only the UTF-8 code page, and builds the toUtf16,
 * toUtf8 and fromWide helpers on those conversions. Each call checks its arguments and then finds
 * the input length, which includes the terminating NUL when the length is -1. It converts the
 * whole input into a temporary string, where ill-formed input becomes U+FFFD unless the strict
 * flag makes the call fail. deliver then either reports the size needed or copies the result out.
 * The helpers call a conversion twice: first to size the result, then to fill it.
 */
#include "winapi/text.h"

#include <string>

#include "winapi/src/utf.h"

namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one character at `pos`; an ill-formed sequence yields U+FFFD and consumes its maximal
// subpart (the longest prefix that could start a valid sequence), at least one byte.
char32_t decodeUtf8(const unsigned char* input, int length, int& pos, bool& valid)
{
    // The caller keeps pos below length.
    unsigned char lead = input[pos];
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int count = 0;
    char32_t value = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 would start overlong two-byte forms, and F5 or above would go past U+10FFFF, so
    // these leads fall to the invalid branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 2;
        value = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 3;
        value = lead & 0x07;
        // A second byte below 0x90 after F0 would give an overlong four-byte form.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        // A stray continuation byte or an invalid lead consumes exactly one byte.
        ++pos;
        valid = false;
        return replacement;
    }
    ++pos;
    for (int i = 0; i < count; ++i) {
        // A bad byte is not consumed, so it is decoded again as the start of the next character.
        // Example: E2 82 41 gives U+FFFD and then 'A'.
        if (pos >= length || input[pos] < low || input[pos] > high) {
            valid = false;
            return replacement;
        }
        // Example: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        value = (value << 6) | (input[pos] & 0x3F);
        ++pos;
        // Only the first continuation byte has a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    return value;
}

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void appendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // Example: U+1F600 - 0x10000 = 0xF600, so 0xF600 >> 10 = 0x3D gives D83D and 0xF600 &
        // 0x3FF = 0x200 gives DE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Copies the converted text out, or reports the needed size; 0 with the last error on failure.
template <typename String, typename Char>
int deliver(const String& converted, Char* output, int outputSize)
{
    // A size above INT32_MAX could not be returned as an int.
    if (converted.size() > static_cast<std::size_t>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(converted.size());
    // An output size of 0 asks only for the size; nothing is written.
    if (outputSize == 0) {
        return needed;
    }
    if (outputSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added here. One is included only when the input length was -1 and lengthOf
    // counted the NUL.
    converted.copy(output, converted.size());
    return needed;
}

template <typename Char>
bool validArguments(UINT codePage, const Char* input, int inputLength, const void* output, int outputSize)
{
    // A zero length, a length below -1 and an output buffer that is the input buffer are all
    // refused.
    if (codePage != CP_UTF8 || input == nullptr || inputLength == 0 || inputLength < -1 || outputSize < 0
        || (outputSize > 0 && output == nullptr) || static_cast<const void*>(input) == output) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

template <typename Char>
int lengthOf(const Char* input, int inputLength)
{
    if (inputLength != -1) {
        return inputLength;
    }
    int length = 0;
    while (input[length] != 0) {
        ++length;
    }
    // Example: "ab" with -1 gives 3, so the NUL is converted as well.
    return length + 1;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH input, int inputLength, LPWSTR output, int outputSize)
{
    if (!validArguments(codePage, input, inputLength, output, outputSize)
        || (flags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int length = lengthOf(input, inputLength);
    auto bytes = reinterpret_cast<const unsigned char*>(input);
    std::u16string converted;
    // Each byte yields at most one UTF-16 unit, since a four-byte sequence gives a pair, so this
    // reserve is enough.
    converted.reserve(static_cast<std::size_t>(length));
    for (int pos = 0; pos < length;) {
        bool valid = true;
        char32_t c = decodeUtf8(bytes, length, pos, valid);
        if (!valid && (flags & MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        appendUtf16(converted, c);
    }
    return deliver(converted, output, outputSize);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH input, int inputLength, LPSTR output, int outputSize,
                        LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    // The UTF-8 code page takes no default character.
    if (!validArguments(codePage, input, inputLength, output, outputSize) || defaultChar != nullptr
        || usedDefaultChar != nullptr || (flags & ~WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int length = lengthOf(input, inputLength);
    std::string converted;
    // Each unit yields at most three bytes, since a pair of two units gives four.
    converted.reserve(static_cast<std::size_t>(length) * 3);
    for (int pos = 0; pos < length; ++pos) {
        char32_t c = input[pos];
        // A valid pair becomes a single code point, and the extra ++pos skips its low half.
        if (isHighSurrogate(input[pos]) && pos + 1 < length && isLowSurrogate(input[pos + 1])) {
            c = 0x10000 + ((static_cast<char32_t>(input[pos]) - 0xD800) << 10) + (input[pos + 1] - 0xDC00);
            ++pos;
        } else if (isHighSurrogate(input[pos]) || isLowSurrogate(input[pos])) {
            if ((flags & WC_ERR_INVALID_CHARS) != 0) {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            c = replacement;
        }
        appendUtf8(converted, c);
    }
    return deliver(converted, output, outputSize);
}

namespace winapi::detail {

std::u16string toUtf16(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    auto length = static_cast<int>(text.size());
    // The explicit length means no NUL is added to the result.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::u16string result(static_cast<std::size_t>(size), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
    return result;
}

std::string toUtf8(std::u16string_view text)
{
    if (text.empty()) {
        return {};
    }
    auto length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
    return result;
}

std::u16string fromWide(const char16_t* text)
{
    // A null pointer gives an empty string.
    return text == nullptr ? std::u16string() : std::u16string(text);
}

} // namespace winapi::detail
