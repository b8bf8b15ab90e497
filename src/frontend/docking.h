#pragma once

#include <optional>
#include <string_view>

namespace vx7::frontend {

enum class Docking : int { None = 0, Left = 1, Right = 2 };

// The local API's texts: "none", "left", "right".
std::string_view dockingName(Docking docking);
std::optional<Docking> dockingFromName(std::string_view name);

} // namespace vx7::frontend
