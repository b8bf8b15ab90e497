#include "src/platform/mail_address.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vx7::platform {

namespace {

constexpr std::string_view mailScheme = "mailto:";
constexpr std::array<std::string_view, 5> mailFields = {"to", "cc", "bcc", "subject", "body"};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A parameter's name as the mail program reads it: percent escapes decoded, a malformed one kept.
std::string decodedName(std::string_view name)
{
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 2 < name.size() && hexValue(name[i + 1]) >= 0 && hexValue(name[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(name[i + 1]) * 16 + hexValue(name[i + 2]));
            i += 2;
        } else {
            decoded += name[i];
        }
    }
    return decoded;
}

bool isMailField(std::string_view piece)
{
    auto name = decodedName(piece.substr(0, piece.find('=')));
    return std::any_of(mailFields.begin(), mailFields.end(),
                       [&name](std::string_view field) { return equalsIgnoringCase(name, field); });
}

} // namespace

LaunchableAddress launchableAddress(std::string_view url)
{
    if (!equalsIgnoringCase(url.substr(0, mailScheme.size()), mailScheme)) {
        return {std::string(url), 0};
    }
    LaunchableAddress result;
    auto fragment = url.find('#');
    if (fragment != std::string_view::npos) {
        url = url.substr(0, fragment);
        ++result.dropped;
    }
    auto question = url.find('?');
    result.address = url.substr(0, question);
    if (question == std::string_view::npos) {
        return result;
    }
    char separator = '?';
    for (auto query = url.substr(question + 1);;) {
        auto end = query.find('&');
        auto piece = query.substr(0, end);
        if (!piece.empty()) {
            if (isMailField(piece)) {
                result.address.append(1, separator).append(piece);
                separator = '&';
            } else {
                ++result.dropped;
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        query.remove_prefix(end + 1);
    }
    return result;
}

} // namespace vx7::platform
