#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/app/varnel/company.h"
#include "src/app/varnel/sso_identity.h"
#include "src/app/varnel/user.h"

namespace vx7::app::varnel {

// The signed-in account as the service describes it.
class Account {
public:
    Account() = default;
    explicit Account(std::vector<Company>&& networks) : networks_(std::move(networks)) {}
    Account(User&& user, std::vector<Company>&& networks) : networks_(std::move(networks)), user_(std::move(user)) {}

    const std::vector<Company>& networks() const { return networks_; }
    const std::optional<User>& user() const { return user_; }
    const std::optional<SsoIdentity>& workspace() const { return workspace_; }
    const std::optional<SsoIdentity>& azure() const { return azure_; }
    const std::optional<SsoIdentity>& unilogin() const { return unilogin_; }
    const std::optional<SsoIdentity>& wayf() const { return wayf_; }

    void setWorkspace(const SsoIdentity& identity) { workspace_ = identity; }
    void setAzure(const SsoIdentity& identity) { azure_ = identity; }
    void setUnilogin(const SsoIdentity& identity) { unilogin_ = identity; }
    void setWayf(const SsoIdentity& identity) { wayf_ = identity; }

    bool hasUser() const { return user_.has_value(); }
    bool hasNetworks() const { return !networks_.empty(); }
    bool hasSsoIdentity() const { return azure_ || workspace_ || unilogin_ || wayf_; }
    bool isLoggedIn() const { return hasUser() || hasNetworks() || hasSsoIdentity(); }

    // The service form of a user: "name" and "id" required, a "name" that is no text gives an
    // empty name, "username" and "email" optional.
    static void parseUser(const nlohmann::json& json, User& user);

    bool operator==(const Account&) const = default;

private:
    std::vector<Company> networks_;
    std::optional<SsoIdentity> workspace_;
    std::optional<SsoIdentity> azure_;
    std::optional<User> user_;
    std::optional<SsoIdentity> unilogin_;
    std::optional<SsoIdentity> wayf_;
};

// The service form; replaces the whole account. A value that is no object gives an empty account.
void from_json(const nlohmann::json& json, Account& account);

} // namespace vx7::app::varnel
