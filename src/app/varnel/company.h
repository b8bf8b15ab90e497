#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vx7::app::varnel {

// A network the account belongs to; also an element of the service's network list.
class Company {
public:
    Company() = default;
    Company(int id, std::string_view name) : id_(id), name_(name) {}

    int id() const { return id_; }
    const std::string& name() const { return name_; }

    bool operator==(const Company&) const = default;

private:
    int id_ = 0;
    std::string name_;
};

void from_json(const nlohmann::json& json, Company& company);

} // namespace vx7::app::varnel
