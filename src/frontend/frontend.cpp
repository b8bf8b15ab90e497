#include "src/frontend/frontend.h"

#include <nlohmann/json.hpp>

#include "src/app/session/session.h"
#include "src/util/util.h"

namespace vx7::frontend {

using app::session::SessionEvent;

namespace {

std::string_view eventName(SessionEvent event)
{
    switch (event) {
    case SessionEvent::StateChanged:
        return "state-changed";
    case SessionEvent::DictionariesChanged:
        return "dictionaries-changed";
    case SessionEvent::SsoRedirect:
        return "sso-redirect";
    case SessionEvent::ShowSearch:
        return "show-search";
    }
    return "state-changed";
}

} // namespace

Frontend::Frontend(app::App& app, app::session::Session& session) : app(app), router(session, *this)
{
    session.setStateListener([this](SessionEvent event) { dispatchEvent(event); });
}

std::string eventScript(SessionEvent event)
{
    return "window.dispatchEvent(new CustomEvent('" + std::string(eventName(event)) + "'))";
}

std::string externalSearchScript(std::string_view text)
{
    // Clipboard text from any program: written as a JSON string, it cannot leave the literal.
    auto query = nlohmann::json(std::string(util::trim(text)))
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "\n    window.dispatchEvent(new CustomEvent(\"external-search\", {\n        detail: {\n            query: " +
           query + "\n        }\n    }))";
}

void Frontend::dispatchEvent(SessionEvent event)
{
    executeJavascript(eventScript(event));
}

void Frontend::notifySsoRedirect()
{
    dispatchEvent(SessionEvent::SsoRedirect);
}

void Frontend::notifyShowSearch()
{
    dispatchEvent(SessionEvent::ShowSearch);
}

void Frontend::externalSearch(std::string_view text)
{
    executeJavascript(externalSearchScript(text));
}

} // namespace vx7::frontend
