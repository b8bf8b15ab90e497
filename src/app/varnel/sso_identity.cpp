/*
 * Reads an SsoIdentity from a reply object whose "id" text and "companies" list are both required;
 * a missing or mistyped one throws.
 */
#include "src/app/varnel/sso_identity.h"

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, SsoIdentity& identity)
{
    auto companies = json.at("companies").get<std::vector<Company>>();
    auto id = json.at("id").get<std::string>();
    identity = SsoIdentity(id, std::move(companies));
}

} // namespace vx7::app::varnel
