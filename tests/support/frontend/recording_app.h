#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "src/app/app.h"
#include "tests/support/frontend/recording_frontend.h"

namespace vx7::testing {

// The application object with the recording frontend in place of the window: a real session,
// the router, and the static thread pool.
class RecordingApp {
public:
    explicit RecordingApp(std::span<const std::string_view> args = {})
        : app(args, [this](app::App& owner, app::session::Session& made, std::span<const std::string_view>) {
              auto recording = std::make_unique<RecordingFrontend>(owner, made);
              session = &made;
              frontend = recording.get();
              return recording;
          })
    {
    }

    app::session::Session* session = nullptr;
    RecordingFrontend* frontend = nullptr;
    app::App app;
};

} // namespace vx7::testing
