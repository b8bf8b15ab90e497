#include "src/frontend/static_route.h"

#include "src/util/mime_type.h"

namespace vx7::frontend {

lazy<Response> StaticRoute::route(std::string)
{
    co_return response;
}

std::unique_ptr<Route> makeStaticRoute(const std::filesystem::path& path, std::vector<uint8_t>&& bytes)
{
    return std::make_unique<StaticRoute>(Response(util::mimeType(path.string()), std::move(bytes)));
}

} // namespace vx7::frontend
