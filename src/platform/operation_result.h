#pragma once

#include <string>
#include <string_view>

namespace vx7::platform {

// The outcome of a setting change that the user is told about.
class OperationResult {
public:
    OperationResult(bool success, std::string_view message) : success_(success), message_(message) {}

    bool success() const { return success_; }
    std::string_view message() const { return message_; }

private:
    bool success_;
    std::string message_;
};

} // namespace vx7::platform
