#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vx7::testing {

// Writes a dictd database of the articles (headword and text), in order: the index, which names
// each article's place in Base64, and the data file, gzip-compressed.
void writeDictd(const std::filesystem::path& index, const std::filesystem::path& data,
                const std::vector<std::pair<std::string, std::string>>& articles);

} // namespace vx7::testing
