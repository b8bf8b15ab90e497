#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/frontend/frontend.h"

namespace vx7::testing {

// A frontend without a window: keeps the scripts it was asked to run and the window settings
// it received.
class RecordingFrontend : public frontend::Frontend {
public:
    RecordingFrontend(app::App& app, app::session::Session& session) : Frontend(app, session) {}

    void loadApp() override { ++loadAppCalls; }
    void quit() override { ++quitCalls; }
    void show() override { ++showCalls; }
    int run() override { return 0; }
    void setAlwaysOnTop(bool onTop) override { alwaysOnTopCalls.push_back(onTop); }
    void setDocking(frontend::Docking docking) override
    {
        dockingCalls.push_back(docking);
        docking_ = docking;
    }
    frontend::Docking docking() override { return docking_; }
    void executeJavascript(std::string_view script) override { scripts.emplace_back(script); }

    frontend::Router& routes() { return router; }

    std::vector<std::string> scripts;
    std::vector<bool> alwaysOnTopCalls;
    std::vector<frontend::Docking> dockingCalls;
    int loadAppCalls = 0;
    int quitCalls = 0;
    int showCalls = 0;

private:
    frontend::Docking docking_ = frontend::Docking::None;
};

} // namespace vx7::testing
