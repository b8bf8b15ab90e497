#include "src/app/varnel/company.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, Company& company)
{
    auto id = json.at("id").get<int>();
    auto name = json.at("name").get<std::string>();
    company = Company(id, name);
}

} // namespace vx7::app::varnel
