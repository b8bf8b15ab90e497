#include "x_desktop_fixture.h"

#include <cstdlib>
#include <memory>

namespace winapi::testing {

vx7::testing::XSession* xSession(std::string* whyNot)
{
    static const auto missing = vx7::testing::XSession::missingPrograms();
    static std::unique_ptr<vx7::testing::XSession> session;
    if (missing) {
        if (whyNot) {
            *whyNot = *missing;
        }
        return nullptr;
    }
    if (!session) {
        session = std::make_unique<vx7::testing::XSession>(vx7::testing::XSession::Options{.width = 2560, .height = 800, .twoMonitors = true});
        for (const auto& [name, value] : session->environment()) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    return session.get();
}

} // namespace winapi::testing
