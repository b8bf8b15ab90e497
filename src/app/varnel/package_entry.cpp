/*
 * Reads a PackageEntry from a reply object; a missing title or directions list reads as empty.
 */
#include "src/app/varnel/package_entry.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, PackageEntry& entry)
{
    auto directions = json.value("directions", std::vector<Direction>());
    auto title = json.value("title", std::string());
    entry = PackageEntry(std::move(title), std::move(directions));
}

} // namespace vx7::app::varnel
