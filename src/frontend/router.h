#pragma once

#include <map>
#include <memory>
#include <string>

#include "src/frontend/route.h"

namespace vx7::app::session {
class Session;
}

namespace vx7::frontend {

class Frontend;

// Owns every route of the program and picks the one for each request: an exact path, then the
// "/assets/" prefix, then the remote web content, else the error reply "Not found".
class Router {
public:
    // Registers the API routes, then the web application from the setting "webContent".
    Router(app::session::Session& session, Frontend& frontend);
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    lazy<Response> route(std::string url);

    // Replaces (and destroys) a route already at that path.
    void addRoute(const std::string& path, std::unique_ptr<Route> route);

private:
    void importWebApplication();

    std::map<std::string, std::unique_ptr<Route>> routes;
    std::unique_ptr<Route> assetRoute;
    std::unique_ptr<Route> remoteRoute;
};

} // namespace vx7::frontend
