#include "src/frontend/api_route.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/app/varnel/loggable_reply.h"
#include "src/platform/http.h"
#include "src/util/hidden_from_log.h"

namespace vx7::frontend {

namespace {

constexpr std::string_view jsonType = "application/json";
constexpr int invalidUtf8Error = 316;

Response internalError(const std::optional<nlohmann::json>& data = std::nullopt)
{
    return ApiRoute::makeErrorResponse(42, "Internal error", data);
}

// The page tells the person why the service gave no answer: "data": {"cause": ...}.
nlohmann::json causeOf(const platform::HttpError& error)
{
    return {{"data", {{"cause", platform::httpFailureName(error.failure())}}}};
}

} // namespace

std::string dumpReplacingInvalidUtf8(const nlohmann::json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

lazy<Response> ApiRoute::route(std::string url)
{
    // A route that carries what the person typed into the log-in form is a log-in or a reset:
    // while it runs, no text from outside is logged, in its own failure line, the session's or
    // the service client's.
    std::optional<util::HiddenFromLog> loggingIn;
    if (carriesLogInForm(url)) {
        loggingIn.emplace();
    }
    try {
        auto parsed = parseRequestUrl(url);
        const auto result = co_await resultText(std::move(parsed.parameters));
        // The reply's bytes are written once, straight into its body.
        constexpr std::string_view before = "{\"result\":";
        std::vector<uint8_t> body;
        body.reserve(before.size() + result.size() + 1);
        body.insert(body.end(), before.begin(), before.end());
        body.insert(body.end(), result.begin(), result.end());
        body.push_back('}');
        co_return Response(jsonType, std::move(body));
    } catch (const ApiException& exception) {
        // The address's values by their field, the service's texts by where they came from; the
        // program's own words as they are.
        std::string suffix;
        if (exception.data()) {
            suffix = " and data: " + app::varnel::loggableErrorData(*exception.data());
        }
        SPDLOG_INFO("Failed API route '{}' with ApiException {} '{}'{}", maskPasswords(url), exception.code(),
                    exception.messageFromService() ? util::loggableOutsideText(exception.message())
                                                   : exception.message(),
                    suffix);
        co_return makeErrorResponse(exception.code(), exception.message(), exception.data());
    } catch (const platform::HttpError& exception) {
        SPDLOG_INFO("Failed API route '{}' with exception '{}'", maskPasswords(url), exception.what());
        co_return internalError(causeOf(exception));
    } catch (const std::exception& exception) {
        SPDLOG_INFO("Failed API route '{}' with exception '{}'", maskPasswords(url), exception.what());
        co_return internalError();
    } catch (...) {
        SPDLOG_INFO("Failed API route '{}' with unknown exception", maskPasswords(url));
        co_return internalError();
    }
}

lazy<nlohmann::json> ApiRoute::invoke(Parameters)
{
    throw std::logic_error("The route writes its result itself");
}

lazy<std::string> ApiRoute::resultText(Parameters parameters)
{
    // Strict: a result that is not UTF-8 is an internal error, never half a document.
    auto result = co_await invoke(std::move(parameters));
    try {
        co_return result.dump();
    } catch (const nlohmann::json::type_error& error) {
        // The library's text quotes the byte, which may be part of a reply's value, and is logged.
        if (error.id == invalidUtf8Error) {
            throw std::runtime_error("The result holds text that is not UTF-8");
        }
        throw;
    }
}

Response ApiRoute::makeErrorResponse(int code, std::string_view message, const std::optional<nlohmann::json>& data)
{
    nlohmann::json error{{"code", code}, {"message", message}};
    if (data && data->is_object() && data->contains("data")) {
        error["data"] = data->at("data");
    }
    auto text = dumpReplacingInvalidUtf8(nlohmann::json{{"error", std::move(error)}});
    return Response(jsonType, std::string_view(text));
}

} // namespace vx7::frontend
