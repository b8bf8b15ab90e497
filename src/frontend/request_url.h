#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace vx7::frontend {

// Decoded name to decoded value; byte strings, not checked for UTF-8.
using RequestParameters = std::unordered_map<std::string, std::string>;

struct ParsedRequestUrl {
    // Up to the first "?", not decoded.
    std::string path;
    // The first occurrence of a name wins.
    RequestParameters parameters;
};

// Both throw std::runtime_error on an empty address, a piece with an empty name or two "=",
// and a malformed percent escape; then no parameter is kept. The error texts never quote a
// value of the log-in form (see maskPasswords).
ParsedRequestUrl parseRequestUrl(std::string_view url);
void parseQueryString(ParsedRequestUrl& result, std::string_view url);
// "+" is a space; "%" takes two hex digits of either case.
std::string percentDecode(std::string_view text);
// For log lines: the text after every "password=" up to the next "&" becomes "****", and so
// does the value of every query piece of the log-in form: whose decoded name ends in "password"
// or is "username".
std::string maskPasswords(const std::string& url);
// Whether the address holds a field of the log-in form, with a value or without: one that
// maskPasswords masks.
bool carriesLogInForm(std::string_view url);

} // namespace vx7::frontend
