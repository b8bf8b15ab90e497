/*
 * Splits an http or https URL into scheme, host, path and extra info, along with the scheme's kind
 * and the port. The text is scanned once: "://" ends the scheme, the first of /?# after it ends
 * the authority, and the first ? or # after that starts the extra info. setComponent hands each
 * part to the caller, and nScheme and nPort are stored only once all four parts succeed.
 */
#include "winapi/winhttp.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "winapi/src/utf.h"

namespace {

using winapi::detail::toUtf8;

bool failCrack(DWORD code)
{
    SetLastError(code);
    return false;
}

// Gives a component of the URL to the caller: pointed into the URL or copied to its buffer.
bool setComponent(LPCWSTR url, std::size_t start, std::size_t length, LPWSTR& pointer, DWORD& size)
{
    // With no buffer, a nonzero size asks for a pointer into the URL itself, and the size becomes
    // the length without a terminator; a zero size means the caller does not want this part.
    if (pointer == nullptr) {
        if (size != 0) {
            pointer = const_cast<LPWSTR>(url + start);
            size = static_cast<DWORD>(length);
        }
        return true;
    }
    // The buffer must also hold the terminator: for host "example.com" (11 characters), a size of
    // 11 fails and is set to 12, the size needed.
    if (size <= length) {
        size = static_cast<DWORD>(length + 1);
        return failCrack(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(url + start, url + start + length, pointer);
    pointer[length] = u'\0';
    size = static_cast<DWORD>(length);
    return true;
}

bool isDigits(std::u16string_view text)
{
    return !text.empty() && text.find_first_not_of(u"0123456789") == std::u16string_view::npos;
}

} // namespace

BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD, URL_COMPONENTS* components)
{
    if (url == nullptr || components == nullptr) {
        return failCrack(ERROR_INVALID_PARAMETER);
    }
    // A urlLength of zero means the URL runs to its terminating null.
    std::u16string_view text = urlLength == 0 ? std::u16string_view(url) : std::u16string_view(url, urlLength);
    auto schemeEnd = text.find(u"://");
    if (schemeEnd == std::u16string_view::npos) {
        return failCrack(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    std::string scheme = toUtf8(text.substr(0, schemeEnd));
    for (auto& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    INTERNET_SCHEME kind{};
    INTERNET_PORT port = 0;
    if (scheme == "http") {
        kind = INTERNET_SCHEME_HTTP;
        port = INTERNET_DEFAULT_HTTP_PORT;
    } else if (scheme == "https") {
        kind = INTERNET_SCHEME_HTTPS;
        port = INTERNET_DEFAULT_HTTPS_PORT;
    } else {
        return failCrack(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    }
    auto authorityStart = schemeEnd + 3;
    auto pathStart = text.find_first_of(u"/?#", authorityStart);
    if (pathStart == std::u16string_view::npos) {
        pathStart = text.size();
    }
    auto authority = text.substr(authorityStart, pathStart - authorityStart);
    auto hostStart = authorityStart;
    // Userinfo ends at the last '@', so only what follows it is host and port.
    if (auto at = authority.rfind(u'@'); at != std::u16string_view::npos) {
        hostStart += at + 1;
        authority.remove_prefix(at + 1);
    }
    auto hostLength = authority.size();
    auto bracket = authority.rfind(u']');
    auto colon = authority.rfind(u':');
    // A colon counts as the port separator only after any closing bracket. In "[::1]:8443" the
    // port is 8443, while "[::1]" keeps the scheme's default port and the whole bracketed host.
    if (colon != std::u16string_view::npos && (bracket == std::u16string_view::npos || colon > bracket)) {
        auto digits = authority.substr(colon + 1);
        // The length test comes before stoul, so a long run of digits fails here without reaching
        // stoul; an empty port, as in "h:", fails too.
        if (!isDigits(digits) || digits.size() > 5 || std::stoul(toUtf8(digits)) > 65535) {
            return failCrack(ERROR_WINHTTP_INVALID_URL);
        }
        port = static_cast<INTERNET_PORT>(std::stoul(toUtf8(digits)));
        hostLength = colon;
    }
    if (hostLength == 0) {
        return failCrack(ERROR_WINHTTP_INVALID_URL);
    }
    auto extraStart = text.find_first_of(u"?#", pathStart);
    if (extraStart == std::u16string_view::npos) {
        extraStart = text.size();
    }
    auto& c = *components;
    bool ok = setComponent(url, 0, schemeEnd, c.lpszScheme, c.dwSchemeLength)
              && setComponent(url, hostStart, hostLength, c.lpszHostName, c.dwHostNameLength)
              && setComponent(url, pathStart, extraStart - pathStart, c.lpszUrlPath, c.dwUrlPathLength)
              && setComponent(url, extraStart, text.size() - extraStart, c.lpszExtraInfo, c.dwExtraInfoLength);
    if (!ok) {
        return FALSE;
    }
    c.nScheme = kind;
    c.nPort = port;
    return TRUE;
}
