#pragma once

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/platform/http.h"

namespace vx7::app::varnel::jsonrpc {
class Error;
}

namespace vx7::app::varnel {

// One message of the service's input validation, filed under the rule that failed.
struct ValidationError {
    std::string key;
    std::string message;
};

// Why a service call gave no value: the service refused it, or a plain GET got another status than 200.
class Error {
public:
    enum Category : int { Varnel = 0, Network = 1 };

    // A failed plain GET: the status and reason of the response.
    explicit Error(const platform::HttpResponse& response);
    // A JSON-RPC error; for the validation code its messages per input field are read from the
    // data, and a malformed validation part raises the JSON library's exception.
    explicit Error(const jsonrpc::Error& error);

    int category() const { return category_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::map<std::string, std::vector<ValidationError>>& validationErrors() const { return validationErrors_; }
    // Whether the message came from outside (the service's message, an HTTP reason phrase), not
    // from the JSON-RPC layer's own rejections.
    bool messageFromService() const { return messageFromService_; }
    // The message as a log line shows it: one from outside is withheld while a log-in or reset
    // runs, and escaped otherwise (util::loggableOutsideText).
    std::string loggableMessage() const;

private:
    int category_;
    int code_;
    std::string message_;
    bool messageFromService_;
    std::map<std::string, std::vector<ValidationError>> validationErrors_;
};

// The service's code for failed input validation.
inline constexpr int validationErrorCode = 20000;

} // namespace vx7::app::varnel

// "{category} error {code} {message}", as the session's log lines print it (loggableMessage).
template <>
struct fmt::formatter<vx7::app::varnel::Error> : fmt::formatter<std::string_view> {
    template <typename FormatContext>
    auto format(const vx7::app::varnel::Error& error, FormatContext& context) const
    {
        std::string_view category = error.category() == vx7::app::varnel::Error::Network ? "Network" : "Varnel";
        return fmt::format_to(context.out(), "{} error {} {}", category, error.code(), error.loggableMessage());
    }
};
