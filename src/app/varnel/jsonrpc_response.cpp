#include "src/app/varnel/jsonrpc_response.h"

#include "src/util/json_input.h"

namespace vx7::app::varnel::jsonrpc {

void Response::setError(int code, std::string_view message, const nlohmann::json& data)
{
    error_ = Error(code, message, data);
    isError_ = true;
}

Response parseResponse(std::span<const std::uint8_t> body)
{
    Response response;
    response.body_.assign(body.begin(), body.end());
    auto reply = util::parseJson(response.body_);
    if (!reply.is_object()) {
        response.setError(parseErrorCode, "Response is not a valid JSON object", nullptr);
        return response;
    }
    if (reply.at("jsonrpc") != "2.0") {
        response.setError(parseErrorCode, "Response is not JSON-RPC 2.0", nullptr);
        return response;
    }
    if (reply.at("id") != 1) {
        response.setError(parseErrorCode, "Missing field 'id' in response", nullptr);
        return response;
    }
    if (reply.contains("result")) {
        response.result_ = std::move(reply["result"]);
        return response;
    }
    if (reply.contains("error")) {
        const auto& error = reply["error"];
        auto message = error.at("message").get<std::string>();
        auto code = util::jsonLow32Bits(error.at("code"));
        response.setError(code, message, error);
        return response;
    }
    response.setError(parseErrorCode, "Missing field 'result' or 'error' in response", nullptr);
    return response;
}

} // namespace vx7::app::varnel::jsonrpc
