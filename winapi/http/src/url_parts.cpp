#include "winapi/src/url_parts.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace winapi::detail {

namespace {

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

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

} // namespace

std::optional<Origin> originOf(const std::string& text)
{
    auto url = parse(text);
    if (!url) {
        return std::nullopt;
    }
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) {
        return std::nullopt;
    }
    return Origin{lower(*scheme), lower(*host), *port};
}

std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference)
{
    auto url = parse(base);
    // Setting a relative reference on a parsed address resolves it against that address.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(url.get(), CURLUPART_URL);
}

std::optional<std::string> withOrigin(const std::string& text, const Origin& origin)
{
    auto url = parse(text);
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, origin.scheme.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, origin.host.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, origin.port.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(url.get(), CURLUPART_URL);
}

bool isLoopbackHost(const std::string& host)
{
    auto name = lower(host);
    if (name == "localhost") {
        return true;
    }
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace winapi::detail
