#include "updater/manifest.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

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

} // namespace

Manifest parseManifest(std::string_view body)
{
    auto manifest = nlohmann::json::parse(body);
    Version version(manifest["version"].get<std::string>());
    auto url = manifest["url"].get<std::string>();
    auto size = packageSize(manifest["size"]);
    auto checksum = hexDecode(manifest["checksum"].get<std::string>());
    return Manifest{version, std::move(url), size, std::move(checksum)};
}

} // namespace vx7::updater
