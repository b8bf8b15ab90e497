/*
 * Validates an absolute address when it is built, keeping the text and a lowercased scheme. Any
 * failed check throws an invalid-argument error.
 */
#include "winapi/uri.h"

namespace winrt::Windows::Foundation {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSchemeCharacter(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

[[noreturn]] void refuse()
{
    throw hresult_invalid_argument();
}

} // namespace

Uri::Uri(const hstring& uri) : text_(uri)
{
    auto colon = uri.find(u':');
    // Refuses text with no colon, an empty scheme, a scheme not starting with a letter, or nothing
    // after the colon, so "mailto:" is refused.
    if (colon == hstring::npos || colon == 0 || !isAsciiLetter(uri[0]) || colon + 1 == uri.size()) {
        refuse();
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(uri[i])) {
            refuse();
        }
        // ASCII letters below 'a' are capitals, and adding 32 lowercases them, so 'H' (72) becomes
        // 'h' (104).
        scheme_ += isAsciiLetter(uri[i]) && uri[i] < u'a' ? static_cast<char16_t>(uri[i] + 32) : uri[i];
    }
    for (char16_t c : uri) {
        // Spaces, control characters and DEL are refused anywhere in the text.
        if (c <= u' ' || c == 0x7F) {
            refuse();
        }
    }
    // Web addresses need a host.
    if (scheme_ == u"http" || scheme_ == u"https") {
        auto rest = std::u16string_view(uri).substr(colon + 1);
        if (!rest.starts_with(u"//") || rest.size() == 2 || rest[2] == u'/' || rest[2] == u'?' || rest[2] == u'#') {
            refuse();
        }
    }
}

} // namespace winrt::Windows::Foundation
