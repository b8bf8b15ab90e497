#include "winapi/src/host_map.h"

#include <optional>
#include <string_view>

#include "winapi/src/configuration.h"
#include "winapi/src/url_parts.h"

namespace winapi::detail {

namespace {

// The target origin of the first entry that maps the origin to a loopback one.
std::optional<Origin> lookUp(const Origin& origin, std::string_view entries)
{
    while (!entries.empty()) {
        auto comma = entries.find(',');
        auto entry = entries.substr(0, comma);
        entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
        auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        auto from = originOf(std::string(entry.substr(0, equals)));
        if (from != origin) {
            continue;
        }
        auto to = originOf(std::string(entry.substr(equals + 1)));
        if (to && isLoopbackHost(to->host)) {
            return to;
        }
    }
    return std::nullopt;
}

} // namespace

std::string mapUrl(const std::string& text, const std::string& map)
{
    if (map.empty()) {
        return text;
    }
    auto origin = originOf(text);
    auto target = origin ? lookUp(*origin, map) : std::nullopt;
    if (!target) {
        return text;
    }
    return withOrigin(text, *target).value_or(text);
}

std::string mapUrl(const std::string& text)
{
    return mapUrl(text, configuration().hostMap);
}

} // namespace winapi::detail
