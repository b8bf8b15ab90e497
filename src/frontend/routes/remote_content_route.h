#pragma once

#include <string>
#include <string_view>

#include "src/frontend/route.h"

namespace vx7::frontend::routes {

// Passes a request for the web application through to a web server (the setting "webContent").
class RemoteContentRoute : public Route {
public:
    explicit RemoteContentRoute(std::string_view baseUrl) : baseUrl(baseUrl) {}

    // A reply other than 200 is the error reply "Not found, status code: N"; a transport failure
    // is thrown.
    lazy<Response> route(std::string url) override;

private:
    std::string baseUrl;
};

} // namespace vx7::frontend::routes
