#include "src/app/session/json_input.h"

#include "src/util/json_file.h"

namespace vx7::app::session {

nlohmann::json parseJsonInput(std::string_view text)
{
    return nlohmann::json::parse(text);
}

nlohmann::json readJsonInputFile(const std::filesystem::path& path)
{
    return util::readJsonFile(path);
}

} // namespace vx7::app::session
