#include "src/app/varnel/company.h"

#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, Company& company)
{
    auto id = util::jsonInteger<int>(json.at("id"));
    auto name = json.at("name").get<std::string>();
    company = Company(id, name);
}

} // namespace vx7::app::varnel
