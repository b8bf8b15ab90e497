#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/session/session.h"
#include "src/frontend/response.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fake_service.h"
#include "tests/support/frontend/recording_app.h"
#include "tests/support/run_lazy.h"
#include "tools/mkdict/dictionary_builder.h"

namespace vx7::testing {

// A dictionary of two methods ("<id>-1", "<id>-2") with the words hus, huse and bil and one asset.
tools::DictionaryDescription localApiDictionary(std::string_view id);
// Writes it where the offline store finds it at start-up.
void installLocalApiDictionary(std::string_view id);
// Its database file, as the service offers it for download.
std::string localApiDictionaryBytes(std::string_view id);
// A "getPackage" result with one package that holds the methods of these dictionaries.
nlohmann::json localApiPackage(const std::vector<std::string>& ids);

// The local API as the page reaches it: a real Session over the fake service (or offline),
// the recording frontend and its Router.
class LocalApiTest : public ::testing::Test {
protected:
    LocalApiTest();
    ~LocalApiTest() override;

    // Builds session and frontend and runs the session's start-up over the fake service, online
    // or offline (the connectivity probe fails).
    void start(bool online = true);
    // Session and frontend only, without the start-up.
    void build();
    // Ends the application object (pool, frontend, session).
    void destroy();

    template <typename T>
    T run(lazy<T> task)
    {
        return runLazy(std::move(task), *platform);
    }

    frontend::Response get(std::string url);
    // The body of a JSON reply (checked to be a success Response of "application/json").
    std::string body(std::string url);
    std::vector<std::string> scripts() const { return frontend->scripts; }
    void clearScripts() { frontend->scripts.clear(); }

    ScopedFakePlatform platform;
    FakeService service;
    std::optional<RecordingApp> application;
    app::session::Session* session = nullptr;
    RecordingFrontend* frontend = nullptr;
};

inline constexpr std::string_view stateChangedScript = "window.dispatchEvent(new CustomEvent('state-changed'))";

} // namespace vx7::testing
