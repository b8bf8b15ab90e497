#pragma once

#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx7::app::session {

// The session's readers of JSON from outside the program (stored files, tokens from the page).
// Strict: a syntax error, empty text or nesting deeper than the limit throws the JSON library's
// parse_error.
nlohmann::json parseJsonInput(std::string_view text);
// The first JSON value of the file; text after it is ignored. Throws when the file cannot be
// opened or holds no JSON value.
nlohmann::json readJsonInputFile(const std::filesystem::path& path);

} // namespace vx7::app::session
