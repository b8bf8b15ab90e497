#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// A personal login of the account.
class User {
public:
    User() = default;
    User(int id, std::string_view username, std::string_view name, std::string_view email)
        : id_(id), username_(username), name_(name), email_(email)
    {
    }

    int id() const { return id_; }
    const std::string& username() const { return username_; }
    const std::string& name() const { return name_; }
    const std::string& email() const { return email_; }

    bool operator==(const User&) const = default;

private:
    int id_ = -1;
    std::string username_;
    std::string name_;
    std::string email_;
};

// The stored form: "id", "username", "name" and "email", all required when read.
void from_json(const nlohmann::json& json, User& user);
void to_json(nlohmann::json& json, const User& user);

} // namespace vx7::app::varnel
