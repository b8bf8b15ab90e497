#include "x_desktop_fixture.h"

#include <cstdlib>
#include <memory>

namespace winapi::testing {

vx7::testing::XSession* xSession(std::string* whyNot, std::optional<vx7::testing::XSession::WindowManager> manager,
                                 std::optional<bool> twoMonitors, std::optional<bool> primaryOnTheLeft,
                                 std::optional<bool> resourceExtension, std::optional<bool> ownProcessIds)
{
    using vx7::testing::XSession;
    static std::unique_ptr<XSession> session;
    auto wanted = manager.value_or(session ? session->windowManager() : XSession::defaultWindowManager());
    // xfwm4 takes two monitors for two only where each shows an output of its own.
    bool outputs = twoMonitors == true && wanted == XSession::WindowManager::xfwm4;
    auto server = outputs ? XSession::Server::xorgDummy : XSession::Server::xvfb;
    auto missing = XSession::missingPrograms(wanted, server);
    if (missing && outputs) {
        missing = "xfwm4 with two monitors: " + *missing;
    }
    if (!missing && session && session->windowManager() != wanted) {
        missing = std::string("this program's display runs ") + XSession::name(session->windowManager())
                  + "; run the test alone for " + XSession::name(wanted);
    }
    if (!missing && session && twoMonitors && session->twoMonitors() != *twoMonitors) {
        missing = std::string("this program's display has ") + (session->twoMonitors() ? "two monitors" : "one monitor")
                  + "; run the test alone";
    }
    if (!missing && session && primaryOnTheLeft && session->primaryOnTheLeft() != *primaryOnTheLeft) {
        missing = "this program's display has another primary monitor; run the test alone";
    }
    if (!missing && session && resourceExtension && session->resourceExtension() != *resourceExtension) {
        missing = std::string("this program's display runs ") + (session->resourceExtension() ? "with" : "without")
                  + " X-Resource; run the test alone";
    }
    if (!missing && ownProcessIds == true) {
        missing = XSession::missingProcessNamespace();
    }
    if (!missing && session && ownProcessIds && session->ownProcessIds() != *ownProcessIds) {
        missing = std::string("this program's display runs ") + (session->ownProcessIds() ? "in" : "outside")
                  + " a pid namespace of its own; run the test alone";
    }
    if (missing) {
        if (whyNot) {
            *whyNot = *missing;
        }
        return nullptr;
    }
    if (!session) {
        session = std::make_unique<XSession>(
            XSession::Options{.width = 2560,
                              .height = 800,
                              .twoMonitors = twoMonitors.value_or(true),
                              .primaryOnTheLeft = primaryOnTheLeft.value_or(false),
                              .windowManager = wanted,
                              .resourceExtension = resourceExtension.value_or(true),
                              .ownProcessIds = ownProcessIds.value_or(false),
                              .server = server});
        for (const auto& [name, value] : session->environment()) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    return session.get();
}

} // namespace winapi::testing
