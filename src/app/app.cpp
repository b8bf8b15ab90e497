#include "src/app/app.h"

#include <exception>
#include <source_location>
#include <string_view>

#include <spdlog/spdlog.h>

#include "src/util/lazy.h"
#include "src/util/thread_pool.h"

namespace vx7::app {

namespace {

using valmerik::_lazy::detach;
using valmerik::_lazy::then;
using valmerik::_lazy::withErrorHandler;

// Logged with the caller's place, which says more than this helper's.
void logFailure(std::exception_ptr error, fmt::format_string<const char*> withMessage, std::string_view unknown,
                std::source_location where = std::source_location::current())
{
    spdlog::source_loc location{where.file_name(), static_cast<int>(where.line()), where.function_name()};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        spdlog::default_logger_raw()->log(location, spdlog::level::err, withMessage, e.what());
    } catch (...) {
        spdlog::default_logger_raw()->log(location, spdlog::level::err, unknown);
    }
}

} // namespace

App::ThreadPoolScope::ThreadPoolScope()
{
    util::createStaticThreadPool();
}

App::ThreadPoolScope::~ThreadPoolScope()
{
    util::destroyStaticThreadPool();
}

App::App(std::span<const std::string_view> args, const FrontendFactory& makeFrontend)
    : session(terminating), frontend(makeFrontend(*this, session, args))
{
}

// Members go in reverse: the pool first, then the frontend, then the session.
App::~App() = default;

int App::run()
{
    return frontend->run();
}

void App::runSession()
{
    detach(withErrorHandler(then(session.run(), [this](bool) { frontend->loadApp(); }),
                            [](std::exception_ptr error) {
                                logFailure(error, "Init thread failed with exception: {}",
                                           "Init thread failed with unknown exception");
                            }));
}

void App::onActivated(std::span<const std::string_view> args)
{
    frontend->show();
    if (args.size() < 2 || !args[1].starts_with("vx7-sso:")) {
        return;
    }
    // Any web page can open a "vx7-sso:" address: only a sign-on started here is completed, and
    // only by a hand-over after which an account is signed in.
    if (!session.singleSignOnWaits()) {
        SPDLOG_INFO("Ignored a single sign-on hand-over of {} bytes that no sign-on of this program waits for",
                    args[1].size());
        return;
    }
    auto completed = [this](bool answered) {
        if (answered && session.completeSingleSignOn()) {
            frontend->notifySsoRedirect();
        }
    };
    detach(withErrorHandler(then(session.autologin(), std::move(completed)),
                            [](std::exception_ptr error) {
                                logFailure(error, "SSO autologin failed with exception: {}",
                                           "SSO authlogin failed with unknown exception");
                            }));
}

void App::quit()
{
    terminating.setTerminating();
    if (!session.account().hasUser() || session.stayLoggedIn()) {
        frontend->quit();
        return;
    }
    // The loop ends once the log-out is over, whether it succeeded or threw.
    detach(withErrorHandler(then(session.logout(), [this](auto&&) { frontend->quit(); }),
                            [this](std::exception_ptr) { frontend->quit(); }));
}

} // namespace vx7::app
