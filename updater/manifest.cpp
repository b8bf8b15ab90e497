#include "updater/manifest.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/format.h"
#include "updater/hex.h"

namespace vx7::updater {

namespace {

std::optional<int32_t> packageSize(const nlohmann::json& value)
{
    constexpr auto low = std::numeric_limits<int32_t>::min();
    constexpr auto high = std::numeric_limits<int32_t>::max();
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    if (value.is_number_unsigned()) {
        auto number = value.get<uint64_t>();
        return number <= static_cast<uint64_t>(high) ? std::optional(static_cast<int32_t>(number)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        auto number = value.get<int64_t>();
        return number >= low && number <= high ? std::optional(static_cast<int32_t>(number)) : std::nullopt;
    }
    if (value.is_number_float()) {
        auto number = std::trunc(value.get<double>());
        return number >= low && number <= high ? std::optional(static_cast<int32_t>(number)) : std::nullopt;
    }
    return value.get<int32_t>(); // throws the library's type error
}

// Arrays and objects inside each other, as the program allows for the JSON it reads.
constexpr int nestingLimit = 128;

// Refused while parsing, so that nothing later recurses over a document of any depth.
nlohmann::json parseDocument(std::string_view body)
{
    auto limitNesting = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)
            && depth >= nestingLimit) {
            throw nlohmann::json::parse_error::create(
                101, 0, format("syntax error: arrays and objects nested deeper than {} levels", nestingLimit), nullptr);
        }
        return true;
    };
    try {
        return nlohmann::json::parse(body, limitNesting);
    } catch (const nlohmann::json::parse_error& error) {
        // The library quotes what it was reading ("; last read: '...'"): text from outside that
        // would reach the log. Its position and kind are enough.
        std::string_view what = error.what();
        what = what.substr(0, what.find("; last read: "));
        if (auto colon = what.find(": "); colon != std::string_view::npos) {
            what.remove_prefix(colon + 2);
        }
        throw nlohmann::json::parse_error::create(error.id, error.byte, std::string(what), nullptr);
    }
}

} // namespace

Manifest parseManifest(std::string_view body)
{
    auto manifest = parseDocument(body);
    Version version(manifest["version"].get<std::string>());
    auto url = manifest["url"].get<std::string>();
    auto size = packageSize(manifest["size"]);
    auto checksum = hexDecode(manifest["checksum"].get<std::string>());
    return Manifest{version, std::move(url), size, std::move(checksum)};
}

} // namespace vx7::updater
