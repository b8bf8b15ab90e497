#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "src/app/session/session.h"
#include "src/app/termination_flag.h"
#include "src/frontend/frontend.h"

namespace vx7::app {

// The application object: owns the session, the frontend and the static thread pool, runs the
// message loop, starts the session once the window exists and ends the program.
class App {
public:
    using FrontendFactory = std::function<std::unique_ptr<frontend::Frontend>(
        App&, session::Session&, std::span<const std::string_view>)>;

    // The arguments are only handed on to the frontend.
    explicit App(std::span<const std::string_view> args);
    // The same, with the frontend made by the given factory.
    App(std::span<const std::string_view> args, const FrontendFactory& makeFrontend);
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The exit code of the message loop.
    int run();
    // Called once, when the window and its web view exist: the session's start-up, then the page.
    void runSession();
    // The argument list of a later start.
    void onActivated(std::span<const std::string_view> args);
    // Called when the main window closes.
    void quit();
    bool isTerminating() const noexcept { return terminating.isTerminating(); }

private:
    // The process-wide static thread pool, for the life of the application.
    class ThreadPoolScope {
    public:
        ThreadPoolScope();
        ~ThreadPoolScope();
        ThreadPoolScope(const ThreadPoolScope&) = delete;
        ThreadPoolScope& operator=(const ThreadPoolScope&) = delete;
    };

    TerminationFlag terminating;
    session::Session session;
    std::unique_ptr<frontend::Frontend> frontend;
    ThreadPoolScope threadPoolScope;
};

} // namespace vx7::app
