#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx7::app::session {
class Error;
}

namespace vx7::frontend {

// What a local API route throws to answer an error of its choosing. Not a std::exception: the
// route frame catches it by its own type.
class ApiException {
public:
    // Code, message and validation errors of the session error.
    explicit ApiException(const app::session::Error& error);
    ApiException(int code, std::string_view message);

    int code() const { return code_; }
    const std::string& message() const { return message_; }
    // An object whose member "data" goes into the reply; anything else adds nothing.
    const std::optional<nlohmann::json>& data() const { return data_; }
    // Whether the message is the service's; a route's own message is the program's.
    bool messageFromService() const { return messageFromService_; }

private:
    int code_;
    std::string message_;
    bool messageFromService_ = false;
    std::optional<nlohmann::json> data_;
};

} // namespace vx7::frontend
