#include "src/app/varnel/direction.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, Direction& direction)
{
    auto methods = json.value("methods", std::vector<Method>());
    auto title = json.value("title", std::string());
    direction = Direction(title, std::move(methods));
}

} // namespace vx7::app::varnel
