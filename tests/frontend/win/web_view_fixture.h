#pragma once

// The browser control of the main window over the local API of a real session. The browser
// folder next to the test program names the engine (headless, or Chromium for the tests in
// chromium/).

#include <chrono>
#include <functional>
#include <memory>

#include "src/frontend/win/web_view.h"
#include "tests/frontend/win/pump_with_platform.h"
#include "tests/support/frontend/local_api_fixture.h"

namespace vx7::testing {

class WebViewTest : public LocalApiTest {
protected:
    // Pumps the window's message loop and the platform's main-thread queue until the condition
    // holds; false at the deadline.
    bool pumpAll(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        return pumpWithPlatform(*platform, condition, timeout);
    }

    // Runs create to its end: the control, or the exception it failed with.
    std::unique_ptr<frontend::win::WebView> create(std::exception_ptr* failure = nullptr)
    {
        bool done = false;
        std::unique_ptr<frontend::win::WebView> made;
        std::exception_ptr error;
        auto capture = [](lazy<std::unique_ptr<frontend::win::WebView>> task, bool& done,
                          std::unique_ptr<frontend::win::WebView>& made, std::exception_ptr& error) -> lazy<void> {
            try {
                made = co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
            done = true;
        };
        detach(capture(frontend::win::WebView::create(nullptr, frontend->routes()), done, made, error));
        EXPECT_TRUE(pumpAll([&] { return done; }, std::chrono::seconds(30)));
        if (failure != nullptr) {
            *failure = error;
        } else if (error) {
            std::rethrow_exception(error);
        }
        return made;
    }
};

} // namespace vx7::testing
