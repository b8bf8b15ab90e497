#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx7::frontend {

// JSON text written straight into one string, for replies that are built often: the same bytes
// as nlohmann::json's compact dump of the same value (raw UTF-8, control characters escaped),
// without building the value first. Strict as that dump: text that is not UTF-8 throws
// std::runtime_error.
class JsonText {
public:
    JsonText() = default;
    // Room for that many bytes from the start.
    explicit JsonText(std::size_t capacity) { text_.reserve(capacity); }

    JsonText& string(std::string_view value) { return quoted(value, ""); }
    // A member's name and its colon.
    JsonText& key(std::string_view name) { return quoted(name, ":"); }
    JsonText& raw(char c)
    {
        text_ += c;
        return *this;
    }
    JsonText& raw(std::string_view text)
    {
        text_ += text;
        return *this;
    }
    // The comma before every element of an object or array but its first.
    JsonText& separate(bool& first)
    {
        if (!first) {
            text_ += ',';
        }
        first = false;
        return *this;
    }

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    // The value as a JSON string, then the text after it.
    JsonText& quoted(std::string_view value, std::string_view after);
    JsonText& escaped(std::string_view value, std::size_t plainLength);

    std::string text_;
};

} // namespace vx7::frontend
