#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/frontend/api_exception.h"
#include "src/frontend/request_url.h"
#include "src/frontend/route.h"

namespace vx7::app::session {
class Session;
}

namespace vx7::frontend {

// The frame of every local API path: decodes the query, awaits invoke and writes its value or
// failure as one JSON reply, always a success Response of "application/json".
class ApiRoute : public Route {
public:
    using Parameters = RequestParameters;

    explicit ApiRoute(app::session::Session& session) : session(session) {}

    lazy<Response> route(std::string url) final;
    // A route gives its result as a value, or overrides resultText to write its JSON text
    // itself.
    virtual lazy<nlohmann::json> invoke(Parameters parameters);
    // The result's JSON text: by default invoke's value, strictly dumped.
    virtual lazy<std::string> resultText(Parameters parameters);

    // {"error":{"code","message"}} plus "data" when data is an object holding "data".
    static Response makeErrorResponse(int code, std::string_view message, const std::optional<nlohmann::json>& data);

protected:
    app::session::Session& session;
};

// "Failed API route" lines and error replies must not fail on bytes that are not UTF-8.
std::string dumpReplacingInvalidUtf8(const nlohmann::json& json);

} // namespace vx7::frontend
