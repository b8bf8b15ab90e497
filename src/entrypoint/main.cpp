#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/entrypoint/entry.h"
#include "src/platform/platform.h"
#include "src/platform/win/conversions.h"
#include "src/platform/win/crash_hook.h"
#include "src/platform/win/windows_platform.h"
#include "src/util/logging.h"
#include "src/util/version.h"
#include "winapi/format_message.h"
#include "winapi/program.h"

namespace vx7::platform {

// This program's platform.
std::unique_ptr<Platform> createPlatform()
{
    return std::make_unique<win::WindowsPlatform>();
}

} // namespace vx7::platform

namespace {

// The process ends at once, as the system ends it after wWinMain: a transfer or a detached task
// still under way must not meet objects that static destructors have torn down.
[[noreturn]] void end(int result)
{
    if (auto logger = spdlog::default_logger()) {
        logger->flush();
    }
    ExitProcess(static_cast<UINT>(result));
}

// "--version" as the only argument.
bool isVersionQuery()
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    bool query = wide && count == 2 && std::u16string_view(wide[1]) == u"--version";
    if (wide) {
        LocalFree(wide);
    }
    return query;
}

} // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    // Answered before anything is set up, logged or handed to a running instance: it starts
    // nothing, so the launcher can ask the program it would start for its version.
    if (isVersionQuery()) {
        fmt::print("vx7 {} ({})\n", vx7::util::version::displayText, vx7::util::version::text);
        return 0;
    }
    vx7::platform::win::installCrashHook();
    std::filesystem::path logFile;
    try {
        logFile = vx7::platform::win::appDataDirectory() / "logs" / "vx7.log";
    } catch (const std::exception& e) {
        // Without a data folder there is no log either: say why on the way out.
        std::fprintf(stderr, "vx7: %s\n", e.what());
        return 1;
    }
    vx7::util::initializeLogging(logFile);

    int result = 0;
    {
        int count = 0;
        LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
        std::vector<std::string> strings;
        for (int i = 0; i < count; ++i) {
            strings.push_back(vx7::platform::win::toUtf8String(wide[i]));
        }
        std::vector<std::string_view> args(strings.begin(), strings.end());
        result = vx7::entrypoint::entry(args);
        if (wide) {
            LocalFree(wide);
        }
    }
    end(result);
}
