/*
 * Holds one single sign-on identity, an id and its companies, and compares two identities member
 * by member.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "src/app/varnel/company.h"

namespace vx7::app::varnel {

// The account's identity at one single sign-on provider.
class SsoIdentity {
public:
    SsoIdentity() = default;
    SsoIdentity(std::string_view id, std::vector<Company>&& companies) : id_(id), companies_(std::move(companies)) {}

    // Both accessors return copies of the members, so changing what they return leaves the
    // identity as it was.
    std::string id() const { return id_; }
    std::vector<Company> companies() const { return companies_; }

    bool operator==(const SsoIdentity&) const = default;

private:
    std::string id_;
    std::vector<Company> companies_;
};

void from_json(const nlohmann::json& json, SsoIdentity& identity);

} // namespace vx7::app::varnel
