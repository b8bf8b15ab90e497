#include "src/app/varnel/account.h"

#include <nlohmann/json.hpp>

#include "src/util/json_input.h"

namespace vx7::app::varnel {

void Account::parseUser(const nlohmann::json& json, User& user)
{
    const auto& nameValue = json.at("name");
    auto name = nameValue.is_string() ? nameValue.get<std::string>() : std::string();
    auto id = util::jsonInteger<int>(json.at("id"));
    auto username = json.value("username", std::string());
    auto email = json.value("email", std::string());
    user = User(id, username, name, email);
}

void from_json(const nlohmann::json& json, Account& account)
{
    bool isObject = json.is_object();
    std::vector<Company> networks;
    if (isObject && json.contains("networks")) {
        networks = json.at("networks").get<std::vector<Company>>();
    }
    if (isObject && json.contains("user")) {
        User user;
        Account::parseUser(json.at("user"), user);
        account = Account(std::move(user), std::move(networks));
    } else {
        account = Account(std::move(networks));
    }
    if (!isObject) {
        return;
    }
    using Setter = void (Account::*)(const SsoIdentity&);
    const std::pair<const char*, Setter> identities[] = {
        {"azure", &Account::setAzure},
        {"workspace", &Account::setWorkspace},
        {"unilogin", &Account::setUnilogin},
        {"wayf", &Account::setWayf},
    };
    for (const auto& [key, setter] : identities) {
        if (json.contains(key)) {
            (account.*setter)(json.at(key).get<SsoIdentity>());
        }
    }
}

} // namespace vx7::app::varnel
