/*
 * Starts the program as a single instance, and a start that is not the primary returns 0 at once.
 * The primary builds the App, logs each later activation and forwards it to the App, then runs the
 * App and returns its exit code. Any exception that escapes the start or the run is logged,
 * printed to stderr and gives exit code 1.
 */
#include "src/entrypoint/entry.h"

#include <cstdio>
#include <exception>
#include <memory>

#include <spdlog/spdlog.h>

#include "src/app/app.h"
#include "src/platform/platform.h"

namespace vx7::entrypoint {

namespace {
constexpr std::string_view ssoPrefix = "vx7-sso:";
}

// Joins the arguments with single spaces for the log; {"--open", "vx7-sso:abc"} gives "--open
// vx7-sso:<redacted>".
std::string activationArguments(std::span<const std::string_view> args)
{
    std::string text;
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto argument = args[i];
        if (i > 0) {
            text += ' ';
        }
        // The rest of a single sign-on argument is a secret.
        if (argument.starts_with(ssoPrefix)) {
            text += ssoPrefix;
            text += "<redacted>";
        } else {
            text += argument;
        }
    }
    return text;
}

int entry(std::span<const std::string_view> args)
{
    try {
        auto instance = platform::createSingleInstance(args);
        if (!instance->isPrimary()) {
            return 0;
        }
        app::App app(args);
        instance->addActivationListener([&app](std::span<const std::string_view> handed) {
            SPDLOG_INFO("Got activated with {} argument(s): {}", handed.size(), activationArguments(handed));
            app.onActivated(handed);
        });
        return app.run();
    } catch (const std::exception& e) {
        SPDLOG_CRITICAL(std::string("Exception caught: ") + e.what());
        // A start that fails says why where it was started, too.
        std::fprintf(stderr, "vx7: %s\n", e.what());
        return 1;
    } catch (...) {
        SPDLOG_CRITICAL("Unknown exception caught");
        std::fprintf(stderr, "vx7: unknown exception\n");
        return 1;
    }
}

} // namespace vx7::entrypoint
