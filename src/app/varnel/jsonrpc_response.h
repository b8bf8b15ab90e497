#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx7::app::varnel::jsonrpc {

// The error part of a reply: the service's own error, or this layer's rejection of a reply.
class Error {
public:
    Error(int code, std::string_view message, const nlohmann::json& data)
        : message_(message), data_(data), code_(code)
    {
    }

    int code() const { return code_; }
    std::string message() const { return message_; }
    // The service's whole "error" member; null for this layer's rejections.
    nlohmann::json data() const { return data_; }

private:
    std::string message_;
    nlohmann::json data_;
    int code_;
};

// One parsed reply: either its "result" or an error, and always the raw body text.
class Response {
public:
    Response() = default;

    Error error() const { return error_; }
    const std::string& body() const { return body_; }
    const nlohmann::json& result() const { return result_; }
    bool isError() const { return isError_; }
    void setError(int code, std::string_view message, const nlohmann::json& data);

private:
    friend Response parseResponse(std::span<const std::uint8_t> body);

    Error error_{0, "", nullptr};
    bool isError_ = false;
    std::string body_;
    nlohmann::json result_;
};

// The code JSON-RPC reserves for a parse error, used for every reply this layer rejects.
inline constexpr int parseErrorCode = -32700;

// Validates one reply body. A body that is not JSON, and a reply object without "jsonrpc" or
// "id" or with a malformed "error", raise the JSON library's exception.
Response parseResponse(std::span<const std::uint8_t> body);

} // namespace vx7::app::varnel::jsonrpc
