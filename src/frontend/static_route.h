#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "src/frontend/route.h"

namespace vx7::frontend {

// One file of the web application, answered from memory whatever the query.
class StaticRoute : public Route {
public:
    explicit StaticRoute(Response response) : response(std::move(response)) {}

    lazy<Response> route(std::string url) override;

private:
    Response response;
};

// The content type comes from the extension of the path.
std::unique_ptr<Route> makeStaticRoute(const std::filesystem::path& path, std::vector<uint8_t>&& bytes);

} // namespace vx7::frontend
