#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "src/frontend/docking.h"
#include "src/frontend/router.h"

namespace vx7::app {
class App;
}
namespace vx7::app::session {
class Session;
enum class SessionEvent;
} // namespace vx7::app::session

namespace vx7::frontend {

// The user interface as the application object and the routes see it; turns session events
// into DOM events of the web application.
class Frontend {
public:
    virtual ~Frontend() = default;
    Frontend(const Frontend&) = delete;
    Frontend& operator=(const Frontend&) = delete;

    // Navigates from the loading page to "/index.html".
    virtual void loadApp() = 0;
    // Ends the message loop with exit code 0.
    virtual void quit() = 0;
    virtual void show() = 0;
    // Runs the message loop; its exit code.
    virtual int run() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setDocking(Docking docking) = 0;
    virtual Docking docking() = 0;
    // Dropped when there is no page yet.
    virtual void executeJavascript(std::string_view script) = 0;

    void dispatchEvent(app::session::SessionEvent event);
    void notifySsoRedirect();
    // Raises "show-search": the show hot key brought the window forward, and the page shows its
    // search view ready to type in. Nothing else that brings the window forward raises it.
    void notifyShowSearch();
    // Raises "external-search" with the trimmed text as detail.query.
    void externalSearch(std::string_view text);

protected:
    // Builds the router and installs the session's state listener.
    Frontend(app::App& app, app::session::Session& session);

    app::App& app;
    Router router;
};

// The platform's frontend; the Windows one ignores the argument list.
std::unique_ptr<Frontend> createFrontend(app::App& app, app::session::Session& session,
                                         std::span<const std::string_view> arguments);

// The scripts the page events run.
std::string eventScript(app::session::SessionEvent event);
std::string externalSearchScript(std::string_view text);

} // namespace vx7::frontend
