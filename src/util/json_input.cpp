#include "src/util/json_input.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/util/hidden_from_log.h"

namespace vx7::util {

using nlohmann::json;

namespace {

// The library's explanation of a syntax error (after its "parse error at ...: " prefix), without
// the "; last read: '...'" that quotes the input.
std::string withoutLastRead(const json::parse_error& error, const std::string& lastRead)
{
    std::string text = error.what();
    auto start = text.find(": ");
    text.erase(0, start == std::string::npos ? 0 : start + 2);
    auto quoted = "; last read: '" + lastRead + "'";
    if (auto at = text.find(quoted); at != std::string::npos) {
        text.erase(at, quoted.size());
    } else if (auto rest = text.find("; last read: "); rest != std::string::npos) {
        text.erase(rest);
    }
    return text;
}

// Builds the document without recursion and refuses an array or object that would be deeper
// than the limit.
class DocumentBuilder {
public:
    explicit DocumentBuilder(json& root) : root_(root) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) { return add(value); }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const json::string_t&) { return add(value); }
    bool string(json::string_t& value) { return add(std::move(value)); }
    bool binary(json::binary_t& value) { return add(json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& name)
    {
        member_ = &(*open_.back())[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }
    // A malformed text is a parse_error; a number too large for a double an out_of_range. Both
    // tell where and what went wrong, never the text that was being read: it may be a secret,
    // and the message is logged.
    bool parse_error(std::size_t position, const std::string& lastRead, const json::exception& error)
    {
        if (const auto* parseError = dynamic_cast<const json::parse_error*>(&error)) {
            throw json::parse_error::create(parseError->id, position, withoutLastRead(*parseError, lastRead), nullptr);
        }
        throw json::out_of_range::create(error.id, fmt::format("number overflow at byte {}", position), nullptr);
    }

    bool tooDeep() const { return tooDeep_; }

private:
    json* add(json&& value)
    {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        *member_ = std::move(value);
        return member_;
    }
    bool open(json&& container)
    {
        if (open_.size() >= jsonNestingLimit) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(add(std::move(container)));
        return true;
    }
    bool close()
    {
        open_.pop_back();
        return true;
    }

    json& root_;
    std::vector<json*> open_;
    json* member_ = nullptr;
    bool tooDeep_ = false;
};

[[noreturn]] void typeError(const std::string& text)
{
    throw json::type_error::create(302, text, nullptr);
}

// Booleans and integers as a 64-bit pattern with its sign; any other value throws.
std::pair<bool, std::uint64_t> integerOf(const json& value)
{
    switch (value.type()) {
    case json::value_t::boolean:
        return {false, value.get<bool>() ? 1u : 0u};
    case json::value_t::number_integer: {
        auto number = value.get<json::number_integer_t>();
        return {number < 0, static_cast<std::uint64_t>(number)};
    }
    case json::value_t::number_unsigned:
        return {false, value.get<json::number_unsigned_t>()};
    case json::value_t::number_float:
        typeError("type must be integer, but is number");
    default:
        typeError(std::string("type must be number, but is ") + value.type_name());
    }
}

} // namespace

json parseJson(std::string_view text, JsonTail tail)
{
    json root;
    DocumentBuilder builder(root);
    if (!json::sax_parse(text, &builder, json::input_format_t::json, tail == JsonTail::Refused)
        && builder.tooDeep()) {
        throw json::parse_error::create(
            101, 0, fmt::format("syntax error: arrays and objects nested deeper than {} levels", jsonNestingLimit),
            nullptr);
    }
    return root;
}

template <std::integral T>
T jsonInteger(const json& value)
{
    auto [negative, bits] = integerOf(value);
    bool inRange = negative ? std::cmp_greater_equal(static_cast<std::int64_t>(bits), std::numeric_limits<T>::min())
                            : std::cmp_less_equal(bits, std::numeric_limits<T>::max());
    if (!inRange) {
        typeError("integer out of range: " + loggableOutsideText(value.dump()));
    }
    return static_cast<T>(bits);
}

template int jsonInteger<int>(const json&);
template long jsonInteger<long>(const json&);
template long long jsonInteger<long long>(const json&);
template unsigned jsonInteger<unsigned>(const json&);
template unsigned long jsonInteger<unsigned long>(const json&);
template unsigned long long jsonInteger<unsigned long long>(const json&);

std::int32_t jsonTruncatedInt32(const json& value)
{
    if (!value.is_number_float()) {
        return jsonInteger<std::int32_t>(value);
    }
    // Compared before the conversion, which is undefined outside the range.
    double number = value.get<double>();
    if (!(number > static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0
          && number < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0)) {
        typeError("number out of range: " + loggableOutsideText(value.dump()));
    }
    return static_cast<std::int32_t>(number);
}

std::int32_t jsonLow32Bits(const json& value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(integerOf(value).second));
}

} // namespace vx7::util
