#pragma once

// The main window of a real application object (session over the fake service, router, thread
// pool) on the headless desktop, with the headless browser engine.

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "src/app/app.h"
#include "src/frontend/win/windows_frontend.h"
#include "tests/frontend/win/pump_with_platform.h"
#include "tests/frontend/win/windows_frontend_peer.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"
#include "tests/support/loopback_http.h"

namespace vx7::testing {

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        platform->setSettingsValue("apiUrl", service.apiUrl());
        sendHttpToLoopback(*platform, service.port());
    }
    ~MainWindowTest() override { application.reset(); }

    // The application object with the platform's frontend; makes no window.
    void build()
    {
        application.emplace(std::span<const std::string_view>{},
                            [this](app::App& owner, app::session::Session& session,
                                   std::span<const std::string_view> args) {
                                auto made = frontend::createFrontend(owner, session, args);
                                frontend = static_cast<frontend::win::WindowsFrontend*>(made.get());
                                return made;
                            });
    }

    // The application object and the main window, as run makes it before showing it.
    void buildWindow()
    {
        build();
        peer().createWindow();
    }

    frontend::win::WindowsFrontendPeer peer() { return frontend::win::WindowsFrontendPeer(*frontend); }
    HWND window() { return peer().window(); }

    // Pumps the window's message loop and the platform's main-thread queue until the condition
    // holds; false at the deadline.
    bool pumpAll(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return pumpWithPlatform(*platform, condition, timeout);
    }

    ScopedFakePlatform platform;
    FakeService service;
    std::optional<app::App> application;
    frontend::win::WindowsFrontend* frontend = nullptr;
};

} // namespace vx7::testing
