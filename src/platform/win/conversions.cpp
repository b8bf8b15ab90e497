/*
 * Converts between UTF-8 and UTF-16 with the system's code page functions, in two passes: one to
 * measure, one to write into a buffer of exactly that size.
 */
#include "src/platform/win/conversions.h"

#include "winapi/text.h"

namespace vx7::platform::win {

std::u16string toWideString(std::string_view text)
{
    // Returns early on empty input, because a zero length makes the system call fail.
    if (text.empty()) {
        return {};
    }
    auto length = static_cast<int>(text.size());
    // With a null buffer the call returns the number of units needed. Because the length is
    // explicit, that count has no terminator, so the result has none either.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::u16string result(static_cast<std::size_t>(size), u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size) != size) {
        return {};
    }
    return result;
}

std::string toUtf8String(std::u16string_view text)
{
    if (text.empty()) {
        return {};
    }
    auto length = static_cast<int>(text.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string result(static_cast<std::size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr) != size) {
        return {};
    }
    return result;
}

} // namespace vx7::platform::win
