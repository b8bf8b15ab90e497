#pragma once

// Where a test driver answers the credentials dialog of the internet functions.

#include <functional>
#include <optional>
#include <string>

namespace winapi::detail {

struct Credentials {
    std::string user;
    std::string password;
};

// Asked with the status that wants credentials (401 or 407); nothing means refused.
using CredentialsPrompt = std::function<std::optional<Credentials>(int status)>;
void setCredentialsPrompt(CredentialsPrompt prompt);

} // namespace winapi::detail
