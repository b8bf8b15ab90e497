/*
 * Parses two parameters of the search routes: the comma separated method ids and the name of the
 * look-up source.
 */
#include "src/frontend/routes/method_ids.h"

#include "src/app/session/session.h"
#include "src/util/util.h"

namespace vx7::frontend::routes {

std::vector<std::string> splitMethodIds(std::string_view text)
{
    std::vector<std::string> ids;
    for (auto piece : util::split(text, ',')) {
        ids.emplace_back(piece);
    }
    return ids;
}

app::session::LookUpSource lookUpSource(std::string_view text)
{
    using app::session::LookUpSource;
    if (text == "downloaded") {
        return LookUpSource::Downloaded;
    }
    // Matching is exact and case-sensitive, so "Downloaded" gives Current.
    return text == "fallback" ? LookUpSource::Fallback : LookUpSource::Current;
}

} // namespace vx7::frontend::routes
