#include "winapi/src/host_map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <curl/curl.h>

namespace winapi::detail {

namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK) {
        return std::nullopt;
    }
    std::string value(text);
    curl_free(text);
    return value;
}

Url parse(const std::string& text)
{
    Url url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return Url(nullptr, curl_url_cleanup);
    }
    return url;
}

std::optional<Origin> originOf(CURLU* url)
{
    auto scheme = part(url, CURLUPART_SCHEME);
    auto host = part(url, CURLUPART_HOST);
    auto port = part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) {
        return std::nullopt;
    }
    return Origin{lower(*scheme), lower(*host), *port};
}

// The target origin of the first entry that maps the origin.
std::optional<Origin> lookUp(const Origin& origin)
{
    const char* map = std::getenv("VX7_WINAPI_HOST_MAP");
    if (map == nullptr) {
        return std::nullopt;
    }
    std::string_view entries(map);
    while (!entries.empty()) {
        auto comma = entries.find(',');
        auto entry = entries.substr(0, comma);
        entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
        auto equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        auto from = parse(std::string(entry.substr(0, equals)));
        auto to = parse(std::string(entry.substr(equals + 1)));
        if (!from || !to) {
            continue;
        }
        auto fromOrigin = originOf(from.get());
        if (fromOrigin && fromOrigin->scheme == origin.scheme && fromOrigin->host == origin.host
            && fromOrigin->port == origin.port) {
            return originOf(to.get());
        }
    }
    return std::nullopt;
}

} // namespace

std::string mapUrl(const std::string& text)
{
    auto url = parse(text);
    if (!url) {
        return text;
    }
    auto origin = originOf(url.get());
    auto target = origin ? lookUp(*origin) : std::nullopt;
    if (!target) {
        return text;
    }
    if (curl_url_set(url.get(), CURLUPART_SCHEME, target->scheme.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, target->host.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, target->port.c_str(), 0) != CURLUE_OK) {
        return text;
    }
    return part(url.get(), CURLUPART_URL).value_or(text);
}

} // namespace winapi::detail
