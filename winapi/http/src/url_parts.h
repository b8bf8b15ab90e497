#pragma once

#include <optional>
#include <string>

namespace winapi::detail {

// Scheme and host in lower case, the port always given (the scheme's default when absent).
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;
};

// Nothing for text that is no absolute address.
std::optional<Origin> originOf(const std::string& url);

// The address that a Location value names, resolved against the address that answered with it.
std::optional<std::string> resolveUrl(const std::string& base, const std::string& reference);

// The address with its scheme, host and port replaced; nothing when it cannot be.
std::optional<std::string> withOrigin(const std::string& url, const Origin& origin);

// 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackHost(const std::string& host);

} // namespace winapi::detail
