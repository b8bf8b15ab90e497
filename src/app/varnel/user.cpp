/*
 * Converts a User to and from its stored object. Reading requires all four members and reads the
 * id through util::jsonInteger<int>, and writing puts back the same four members.
 */
#include "src/app/varnel/user.h"

#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace vx7::app::varnel {

void from_json(const nlohmann::json& json, User& user)
{
    auto id = util::jsonInteger<int>(json.at("id"));
    auto username = json.at("username").get<std::string>();
    auto name = json.at("name").get<std::string>();
    auto email = json.at("email").get<std::string>();
    user = User(id, username, name, email);
}

void to_json(nlohmann::json& json, const User& user)
{
    json = {{"id", user.id()}, {"username", user.username()}, {"name", user.name()}, {"email", user.email()}};
}

} // namespace vx7::app::varnel
