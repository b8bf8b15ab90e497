#include "src/app/session/search_results.h"

namespace vx7::app::session {

void SearchResults::addMethod(std::string_view methodId, std::string_view text)
{
    // Both copies are made before the map changes, so a failed allocation leaves it as it was.
    std::string id(methodId);
    std::string value(text);
    methods_.insert_or_assign(std::move(id), std::move(value));
}

} // namespace vx7::app::session
