#pragma once

#include <gtest/gtest.h>

#include "src/app/varnel/varnel.h"
#include "src/util/client_id.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"
#include "tests/support/loopback_http.h"
#include "tests/support/run_lazy.h"

namespace vx7::testing {

// A service client of a fresh installation, talking HTTP to the fake service on loopback.
class VarnelFixture : public ::testing::Test {
protected:
    VarnelFixture() { sendHttpToLoopback(*platform, service.port()); }

    template <typename T>
    T run(lazy<T> task)
    {
        return runLazy(std::move(task), *platform);
    }

    ScopedFakePlatform platform;
    FakeService service;
    util::ClientId clientId{platform::clientIdStore()};
    app::varnel::Varnel varnel{service.apiUrl(), clientId};
};

} // namespace vx7::testing
