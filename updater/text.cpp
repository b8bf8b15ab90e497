#include "updater/text.h"

#include <system_error>

#include "winapi/errors.h"
#include "winapi/text.h"
#include "updater/format.h"

namespace vx7::updater {

std::u16string utf8ToWide(std::string_view text)
{
    std::u16string wide(text.size(), u'\0');
    int converted = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                        static_cast<int>(wide.size()));
    if (converted == 0) {
        throw std::system_error(static_cast<int>(GetLastError()), winapi::win32_category());
    }
    wide.resize(static_cast<std::size_t>(converted));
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

std::string escapeControlCharacters(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += format("\\x{:02x}", byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080 to U+009F, which terminals take as commands too.
            escaped += format("\\u{:04x}", next);
            ++i;
        } else if (byte == 0xE2 && next == 0x80 && i + 2 < text.size()
                   && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // The line and paragraph separators U+2028 and U+2029.
            escaped += format("\\u20{:02x}", static_cast<unsigned char>(text[i + 2]) - 0x80);
            i += 2;
        } else {
            escaped += static_cast<char>(byte);
        }
    }
    return escaped;
}

} // namespace vx7::updater
