#pragma once

// What the programs count as a control character in text from outside, for their logs and for
// the checks of what they accept: C0 controls, DEL, C1 controls (U+0080 to U+009F) and the
// Unicode line and paragraph separators (U+2028, U+2029). Terminals and log readers take each
// of them as a command or a line break.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx7::util {

struct ControlCharacter {
    char32_t code;
    std::size_t length; // of its UTF-8 form
};

// The control character whose UTF-8 form begins at `at`, if one does.
std::optional<ControlCharacter> controlCharacterAt(std::string_view text, std::size_t at);

bool holdsControlCharacter(std::string_view text);

// The length of the well-formed UTF-8 sequence that begins at `at` (no overlong form, no
// surrogate, nothing above U+10FFFF); 0 where none does.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// The text with U+FFFD in place of each part that is not well-formed UTF-8: one for each longest
// beginning of a sequence that cannot be completed, and one for each other stray byte (Unicode's
// recommended practice, as JSON writers and browsers replace). Well-formed text, NUL included,
// is kept byte for byte.
std::string replaceIllFormedUtf8(std::string_view text);

// The text as a log line holds it: every control character written as an escape (a line break
// as \n, ESC as \x1b, NEL as \u0085), so that it stays on one line, and every byte that is not
// part of well-formed UTF-8 as \xE5 (upper case), so that the line is valid UTF-8. Everything
// else is kept byte for byte; a text escaped once stays as it is.
std::string escapeControlCharacters(std::string_view text);

} // namespace vx7::util
