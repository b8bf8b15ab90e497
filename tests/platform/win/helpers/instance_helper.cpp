// Starts like the program: one WindowsSingleInstance for all its arguments. A secondary says so
// and ends with 0; one that could not hand over says "failed" and why, and ends with 1. A primary says so, reports every hand-over ("activated" and each argument in
// hexadecimal) and pumps until killed. With VX7_TEST_INSTANCE_MODE=no-window the primary first
// destroys its window, as while shutting down.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/platform/win/windows_single_instance.h"
#include "tests/support/hex.h"

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// "-" for an empty argument.
std::string hex(std::string_view bytes)
{
    return bytes.empty() ? "-" : vx7::testing::toHex(bytes);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> arguments(argv, argv + argc);
    std::optional<vx7::platform::win::WindowsSingleInstance> made;
    try {
        made.emplace(arguments);
    } catch (const std::exception& error) {
        say(std::string("failed ") + error.what());
        return 1;
    }
    auto& instance = *made;
    if (!instance.isPrimary()) {
        say("secondary");
        return 0;
    }
    instance.addActivationListener([](std::span<const std::string_view> handedOver) {
        std::string line = "activated " + std::to_string(handedOver.size());
        for (auto argument : handedOver) {
            line += " " + hex(argument);
        }
        say(line);
    });
    if (const char* mode = std::getenv("VX7_TEST_INSTANCE_MODE"); mode && std::string_view(mode) == "no-window") {
        DestroyWindow(FindWindowW(vx7::platform::win::WindowsSingleInstance::windowClassName, nullptr));
        say("window-gone");
    }
    say("primary");
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
