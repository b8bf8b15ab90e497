#include "src/app/session/json_input.h"

#include "src/util/json_file.h"
#include "src/util/json_input.h"

namespace vx7::app::session {

nlohmann::json parseJsonInput(std::string_view text)
{
    return util::parseJson(text);
}

nlohmann::json readJsonInputFile(const std::filesystem::path& path)
{
    return util::readJsonFile(path);
}

} // namespace vx7::app::session
