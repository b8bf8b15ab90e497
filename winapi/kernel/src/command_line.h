#pragma once

// Splitting a command line into arguments by the rules of the system's C runtime: arguments are
// separated by spaces and tabs; double quotes group, and "" inside quotes is one quote;
// backslashes are literal except before a quote (2n backslashes and a quote: n backslashes and
// a grouping quote; 2n+1: n backslashes and a literal quote). The first argument, the program,
// ends at the first space or tab, or, when it starts with a quote, at the next quote.
// Uses no heap memory of its own (safe in a signal handler when the sink is).

#include <string_view>

namespace winapi::detail {

// Sink: character(char16_t) for each unit of an argument, endArgument() after each argument.
template <typename Sink>
void splitCommandLine(std::u16string_view line, Sink& sink)
{
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    if (n == 0) {
        return;
    }
    if (line[0] == u'"') {
        for (i = 1; i < n && line[i] != u'"'; ++i) {
            sink.character(line[i]);
        }
        if (i < n) {
            ++i;
        }
    } else {
        for (; i < n && !isBlank(line[i]); ++i) {
            sink.character(line[i]);
        }
    }
    sink.endArgument();
    for (;;) {
        while (i < n && isBlank(line[i])) {
            ++i;
        }
        if (i >= n) {
            return;
        }
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            char16_t c = line[i];
            if (c == u'\\') {
                std::size_t backslashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                bool beforeQuote = i < n && line[i] == u'"';
                for (std::size_t k = 0; k < (beforeQuote ? backslashes / 2 : backslashes); ++k) {
                    sink.character(u'\\');
                }
                if (beforeQuote && backslashes % 2 == 1) {
                    sink.character(u'"');
                    ++i;
                }
                continue;
            }
            if (c == u'"') {
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    sink.character(u'"');
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            sink.character(c);
            ++i;
        }
        sink.endArgument();
    }
}

} // namespace winapi::detail
