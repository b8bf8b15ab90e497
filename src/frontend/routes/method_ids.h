#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx7::frontend::routes {

// "method-ids": every comma separates two ids, empty ones kept; "" gives none.
std::vector<std::string> splitMethodIds(std::string_view text);

} // namespace vx7::frontend::routes
