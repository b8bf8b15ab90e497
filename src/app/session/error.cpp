#include "src/app/session/error.h"

#include <spdlog/spdlog.h>

#include "src/app/varnel/error.h"

namespace vx7::app::session {

namespace {

std::string fixedMessage(int code)
{
    switch (code) {
    case internalErrorCode:
        return "Internal error";
    case varnelErrorCode:
        return "General varnel error";
    case wrongCredentialsCode:
        return "Wrong username or password";
    case networkErrorCode:
        return "NETWORK_ERROR";
    case invalidParameterCode:
        return "Invalid parameter";
    default:
        return {};
    }
}

// {"data": {"validationErrors": {field: {key: text}}}}; null when no field has a message.
nlohmann::json validationJson(const varnel::Error& error)
{
    nlohmann::json fields = nlohmann::json::object();
    for (const auto& [field, messages] : error.validationErrors()) {
        for (const auto& message : messages) {
            // Each pair replaces the field's previous one: the last pair wins.
            fields[field] = nlohmann::json{{message.key, message.message}};
        }
    }
    if (fields.empty()) {
        return nullptr;
    }
    return nlohmann::json{{"data", {{"validationErrors", std::move(fields)}}}};
}

} // namespace

Error::Error(int code) : code_(code), message_(fixedMessage(code)) {}

Error::Error(const varnel::Error& error)
{
    SPDLOG_INFO("Error {} {}", error.code(), error.loggableMessage());
    if (error.category() == varnel::Error::Network) {
        code_ = internalErrorCode;
        message_ = fixedMessage(internalErrorCode);
        return;
    }
    code_ = varnelErrorCode;
    message_ = error.message();
    messageFromService_ = error.messageFromService();
    if (error.code() != varnel::validationErrorCode) {
        return;
    }
    const auto& fields = error.validationErrors();
    if (fields.contains("username") || fields.contains("password")) {
        code_ = wrongCredentialsCode;
        message_ = fixedMessage(wrongCredentialsCode);
        messageFromService_ = false;
        return;
    }
    code_ = error.code();
    validationErrors_ = validationJson(error);
}

} // namespace vx7::app::session
