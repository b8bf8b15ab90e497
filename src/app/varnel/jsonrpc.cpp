#include "src/app/varnel/jsonrpc.h"

#include <system_error>

#include "src/platform/platform.h"
#include "src/util/hidden_from_log.h"

namespace vx7::app::varnel::jsonrpc {

namespace {

constexpr int invalidUtf8Error = 316;

std::string requestText(const std::string& method, std::vector<nlohmann::json>&& params)
{
    nlohmann::json request = {
        {"id", 1},
        {"jsonrpc", "2.0"},
        {"method", method},
        {"params", nlohmann::json::array()},
    };
    for (auto& param : params) {
        request["params"].push_back(std::move(param));
    }
    try {
        return request.dump();
    } catch (const nlohmann::json::type_error& e) {
        // The library's text quotes the offending byte, which may be part of a password.
        if (e.id == invalidUtf8Error) {
            throw nlohmann::json::type_error::create(invalidUtf8Error, "a request parameter is not valid UTF-8",
                                                     nullptr);
        }
        throw;
    }
}

} // namespace

lazy<Response> call(std::string url, std::string method, std::vector<nlohmann::json> params)
{
    platform::HttpRequest request(url, "application/json", requestText(method, std::move(params)), "POST");
    request.limitAsServiceCall();
    auto response = co_await platform::sendHttpRequest(request);
    if (response.statusCode() != 200) {
        // The text is logged: the reason phrase is the service's.
        throw platform::HttpError(std::error_code(response.statusCode(), std::system_category()),
                                  "HTTP Error - Reason: " + util::loggableOutsideText(response.reason()),
                                  platform::HttpFailure::refused);
    }
    co_return parseResponse(response.data());
}

} // namespace vx7::app::varnel::jsonrpc
