/*
 * Holds one element of the user's package, a title and its directions, taking both by move so
 * from_json builds it without copying what it read.
 */
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/app/varnel/direction.h"

namespace vx7::app::varnel {

// One element of the user's package: its directions with their methods.
class PackageEntry {
public:
    PackageEntry() = default;
    // Both arguments are moved from and left valid but unspecified.
    PackageEntry(std::string&& title, std::vector<Direction>&& directions)
        : title_(std::move(title)), directions_(std::move(directions))
    {
    }

    const std::string& title() const { return title_; }
    const std::vector<Direction>& directions() const { return directions_; }

private:
    std::string title_;
    std::vector<Direction> directions_;
};

void from_json(const nlohmann::json& json, PackageEntry& entry);

} // namespace vx7::app::varnel
