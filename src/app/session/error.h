#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vx7::app::varnel {
class Error;
}

namespace vx7::app::session {

// Codes of the session's own errors and of the service errors it maps.
inline constexpr int internalErrorCode = 2700;
inline constexpr int varnelErrorCode = 2701;
inline constexpr int wrongCredentialsCode = 2702;
inline constexpr int networkErrorCode = 2704;
inline constexpr int invalidParameterCode = 2705;

// The error value of every fallible session operation, as the local API hands it to the page.
class Error {
public:
    // The code with its fixed text (empty for a code without one).
    explicit Error(int code);
    // Logs the service error and maps it onto the session's codes.
    explicit Error(const varnel::Error& error);

    int code() const { return code_; }
    const std::string& message() const { return message_; }
    // Only for a service validation error that is not about the credentials.
    const std::optional<nlohmann::json>& validationErrors() const { return validationErrors_; }
    // Whether the message is the service's (or an HTTP reason phrase), not one of the fixed texts.
    bool messageFromService() const { return messageFromService_; }

private:
    int code_ = 0;
    std::string message_;
    bool messageFromService_ = false;
    std::optional<nlohmann::json> validationErrors_;
};

} // namespace vx7::app::session
