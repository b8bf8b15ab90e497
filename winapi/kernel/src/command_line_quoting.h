#pragma once

// Joining arguments into one command line by the system's quoting rules, the inverse of its
// splitting: an argument without blanks or quotes stays as it is; any other is quoted, with the
// backslashes before a quote or before the closing quote doubled and each quote escaped.

#include <string>
#include <string_view>

namespace winapi::detail {

inline void appendQuotedArgument(std::u16string& line, std::u16string_view argument)
{
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
        line += argument;
        return;
    }
    line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            line.append(2 * backslashes + 1, u'\\');
        } else {
            line.append(backslashes, u'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, u'\\');
    line += u'"';
}

} // namespace winapi::detail
