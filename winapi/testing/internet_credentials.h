#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace winapi::testing {

// For the scope, the credentials dialog of the internet functions is answered with the user and
// password, or refused when none are given; the statuses it was shown for are recorded.
class ScopedCredentialsAnswer {
public:
    ScopedCredentialsAnswer(std::optional<std::pair<std::string, std::string>> answer);
    ~ScopedCredentialsAnswer();
    ScopedCredentialsAnswer(const ScopedCredentialsAnswer&) = delete;
    ScopedCredentialsAnswer& operator=(const ScopedCredentialsAnswer&) = delete;

    std::vector<int> askedFor() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace winapi::testing
