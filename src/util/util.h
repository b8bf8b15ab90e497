#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/util/base64.h"

namespace vx7::util {

// The whole file; empty (after logging why) when it cannot be opened.
std::optional<std::vector<uint8_t>> readFile(const std::filesystem::path& path);
// A view without the leading and trailing " \f\n\r\t\v".
std::string_view trim(std::string_view text);
// Left to right, without overlap; inserted text is never searched again.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);
// Every delimiter separates two pieces; an empty text gives no pieces.
std::vector<std::string_view> split(std::string_view text, char delimiter);
// Percent-encodes every byte but ASCII letters, digits and "-._~".
std::string urlEncode(std::string_view text);

} // namespace vx7::util
