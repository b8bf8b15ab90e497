/*
 * Converts between UTF-8 and UTF-16 with the Windows code-page functions.
 */
#include "updater/text.h"

#include <system_error>

#include "winapi/errors.h"
#include "winapi/text.h"

namespace vx7::updater {

std::u16string utf8ToWide(std::string_view text)
{
    // UTF-8 never yields more UTF-16 units than it has bytes, so a buffer of text.size() units is
    // enough for a single pass.
    std::u16string wide(text.size(), u'\0');
    int converted = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    if (converted == 0) {
        throw std::system_error(static_cast<int>(GetLastError()), winapi::win32_category());
    }
    wide.resize(static_cast<std::size_t>(converted));
    // An input ending in a NUL byte converts it as well; it is dropped, so the result holds only
    // the text.
    if (!wide.empty() && wide.back() == u'\0') {
        wide.pop_back();
    }
    return wide;
}

std::string wideToUtf8(std::u16string_view text)
{
    if (text.empty()) {
        return {};
    }
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string narrow(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), needed, nullptr, nullptr);
    return narrow;
}

} // namespace vx7::updater
