#pragma once

#include <cstddef>
#include <string_view>

namespace vx7::testing {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isLetterOrDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isWordCharacter(char c)
{
    return isLetterOrDigit(c) || c == '_';
}

inline bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads a text from its start, for tests that check the shape of a line (a date, a word, a
// number) with plain string operations: <regex> costs seconds of compile time in every file
// that includes it. Each take... either takes what it names and answers true, or takes nothing.
class TextScanner {
public:
    explicit TextScanner(std::string_view text) : text_(text) {}

    // The text that follows.
    bool take(std::string_view expected)
    {
        if (!rest().starts_with(expected)) {
            return false;
        }
        at_ += expected.size();
        return true;
    }

    // Text of the shape given, where '#' stands for any digit and every other character for
    // itself: "####-##-##" takes a date.
    bool takeShape(std::string_view shape)
    {
        auto rest = this->rest();
        if (rest.size() < shape.size()) {
            return false;
        }
        for (std::size_t i = 0; i < shape.size(); ++i) {
            if (shape[i] == '#' ? !isDigit(rest[i]) : rest[i] != shape[i]) {
                return false;
            }
        }
        at_ += shape.size();
        return true;
    }

    // The longest run, of at most `most` characters, of those that `fits` accepts, when it has
    // at least `least`; the run goes to `run` when given.
    template <class Fits>
    bool takeWhile(Fits fits, std::string_view* run = nullptr, std::size_t least = 1,
                   std::size_t most = std::string_view::npos)
    {
        auto rest = this->rest();
        std::size_t n = 0;
        while (n < rest.size() && n < most && fits(rest[n])) {
            ++n;
        }
        if (n < least) {
            return false;
        }
        if (run) {
            *run = rest.substr(0, n);
        }
        at_ += n;
        return true;
    }

    std::string_view rest() const { return text_.substr(at_); }
    bool atEnd() const { return at_ == text_.size(); }
    // How much has been taken, and what was taken since then.
    std::size_t taken() const { return at_; }
    std::string_view takenSince(std::size_t mark) const { return text_.substr(mark, at_ - mark); }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace vx7::testing
