#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vx7::util {

// Texts that a person typed, looked for in a text from outside in every form in which a service
// may repeat them: trimmed, in any letter case (full case folding), composed or decomposed, in
// compatibility forms, and written with JSON, HTML or address (percent) escapes, nested too. Any
// part of four characters or more of a typed text counts; a shorter typed text counts whole.
class TypedTexts {
public:
    TypedTexts() = default;
    // Texts that are empty or only blanks are left out.
    explicit TypedTexts(std::span<const std::string> texts);

    bool empty() const { return windows_.empty() && shortTexts_.empty(); }
    // Whether the text holds any such form. Takes time linear in the text.
    bool heldIn(std::string_view text) const;

private:
    using Window = std::array<char32_t, 4>;
    struct WindowHash {
        std::size_t operator()(const Window& window) const noexcept;
    };

    bool heldInComparable(std::u32string_view text) const;

    std::unordered_set<Window, WindowHash> windows_;
    std::vector<std::u32string> shortTexts_;
};

// The text with one layer of escapes decoded: JSON's ("\"", "\u00e6"), HTML's character
// references ("&amp;", "&#230;", "&#xE6;") and percent escapes ("%C3%A6"). An escape that is not
// well formed stays as it stands. The result is never longer than the text.
std::string decodeEscapes(std::string_view text);

} // namespace vx7::util
