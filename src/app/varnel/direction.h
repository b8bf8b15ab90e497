#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/app/varnel/method.h"

namespace vx7::app::varnel {

// A titled group of methods inside a package entry.
class Direction {
public:
    Direction() = default;
    Direction(std::string_view title, std::vector<Method>&& methods) : title_(title), methods_(std::move(methods)) {}

    const std::string& title() const { return title_; }
    const std::vector<Method>& methods() const { return methods_; }

private:
    std::string title_;
    std::vector<Method> methods_;
};

void from_json(const nlohmann::json& json, Direction& direction);

} // namespace vx7::app::varnel
