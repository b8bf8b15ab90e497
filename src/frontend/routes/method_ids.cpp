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
    return text == "downloaded" ? app::session::LookUpSource::Downloaded : app::session::LookUpSource::Current;
}

} // namespace vx7::frontend::routes
