#include "src/frontend/request_url.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "src/util/util.h"

namespace vx7::frontend {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes what it can and keeps a malformed escape as it stands: masking must never fail.
std::string lenientDecode(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string maskPasswordText(const std::string& url)
{
    static constexpr std::string_view marker = "password=";
    std::string masked;
    masked.reserve(url.size());
    std::size_t from = 0;
    for (auto found = url.find(marker); found != std::string::npos; found = url.find(marker, from)) {
        masked.append(url, from, found + marker.size() - from);
        masked += "****";
        auto end = url.find('&', found + marker.size());
        from = end == std::string::npos ? url.size() : end;
    }
    masked.append(url, from);
    return masked;
}

// The password rule of the address masking, and the log-in form's user name.
bool isLogInFormName(std::string_view rawName)
{
    auto name = lenientDecode(rawName);
    return name.ends_with("password") || name == "username";
}

std::string decode(std::string_view text, std::string_view shown)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '+') {
            decoded += ' ';
            ++i;
        } else if (text[i] == '%') {
            int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                throw std::runtime_error(fmt::format("Invalid percent encoding at position: [{}] in [{}]", i, shown));
            }
            decoded += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            decoded += text[i];
            ++i;
        }
    }
    return decoded;
}

// One query piece as a log line may show it.
std::string maskPiece(std::string_view piece)
{
    std::string masked = maskPasswordText(std::string(piece));
    auto equals = masked.find('=');
    if (equals != std::string::npos && isLogInFormName(std::string_view(masked).substr(0, equals))) {
        masked.replace(equals + 1, std::string::npos, "****");
    }
    return masked;
}

} // namespace

ParsedRequestUrl parseRequestUrl(std::string_view url)
{
    ParsedRequestUrl result;
    parseQueryString(result, url);
    return result;
}

void parseQueryString(ParsedRequestUrl& result, std::string_view url)
{
    if (url.empty()) {
        throw std::runtime_error("URL is empty");
    }
    auto question = url.find('?');
    if (question == std::string_view::npos) {
        result.path = url;
        return;
    }
    result.path = url.substr(0, question);
    RequestParameters parameters;
    for (auto piece : util::split(url.substr(question + 1), '&')) {
        if (piece.empty() || piece == "=") {
            continue;
        }
        auto parts = util::split(piece, '=');
        // The error texts end up in the log: no value of the log-in form appears in them.
        if (parts.front().empty() || parts.size() > 2) {
            throw std::runtime_error(fmt::format("Invalid parameter: [{}]", maskPiece(piece)));
        }
        auto rawValue = parts.size() == 2 ? parts[1] : std::string_view();
        auto value = decode(rawValue, isLogInFormName(parts[0]) ? std::string_view("****") : rawValue);
        auto name = percentDecode(parts[0]);
        parameters.try_emplace(std::move(name), std::move(value));
    }
    result.parameters = std::move(parameters);
}

std::string percentDecode(std::string_view text)
{
    return decode(text, text);
}

std::string maskPasswords(const std::string& url)
{
    auto masked = maskPasswordText(url);
    auto question = masked.find('?');
    if (question == std::string::npos) {
        return masked;
    }
    // An escaped name ("p%61ssword") reaches the route as "password" too.
    std::string result = masked.substr(0, question + 1);
    bool first = true;
    for (auto piece : util::split(std::string_view(masked).substr(question + 1), '&')) {
        if (!first) {
            result += '&';
        }
        first = false;
        result += maskPiece(piece);
    }
    return result;
}

bool carriesLogInForm(std::string_view url)
{
    if (url.find("password=") != std::string_view::npos) {
        return true;
    }
    auto question = url.find('?');
    if (question == std::string_view::npos) {
        return false;
    }
    for (auto piece : util::split(url.substr(question + 1), '&')) {
        if (isLogInFormName(piece.substr(0, piece.find('=')))) {
            return true;
        }
    }
    return false;
}

} // namespace vx7::frontend
