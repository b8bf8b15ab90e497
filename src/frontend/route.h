#pragma once

#include <string>

#include "src/frontend/response.h"
#include "src/util/lazy.h"

namespace vx7::frontend {

// What answers one request path: the path with its query in, the reply out.
class Route {
public:
    Route() = default;
    virtual ~Route() = default;
    Route(const Route&) = delete;
    Route& operator=(const Route&) = delete;

    virtual lazy<Response> route(std::string url) = 0;
};

} // namespace vx7::frontend
