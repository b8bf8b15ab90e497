#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vx7::app::session {
enum class LookUpSource;
}

namespace vx7::frontend::routes {

// "method-ids": every comma separates two ids, empty ones kept; "" gives none.
std::vector<std::string> splitMethodIds(std::string_view text);
// "source": "downloaded" asks the downloaded dictionaries whatever the online state, "fallback"
// asks them in place of the service, which the page asked first; anything else, or nothing,
// leaves the choice to the session.
app::session::LookUpSource lookUpSource(std::string_view text);

} // namespace vx7::frontend::routes
