#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/frontend/api_route.h"

namespace vx7::frontend {
class Frontend;
}

namespace vx7::frontend::routes {

// "/set-setting": "key" and "value" (both required) for the four settings of the settings page.
class SetSettingRoute : public ApiRoute {
public:
    SetSettingRoute(app::session::Session& session, Frontend& frontend) : ApiRoute(session), frontend(frontend) {}
    lazy<nlohmann::json> invoke(Parameters parameters) override;

private:
    void setAlwaysOnTop(std::string value);
    lazy<void> setAutoStart(std::string value);
    void setDocking(std::string_view value);
    void setOfflineMode(std::string_view value);

    Frontend& frontend;
};

// "true" and "false" exactly; anything else is no value.
std::optional<bool> toBool(std::string_view text);

} // namespace vx7::frontend::routes
