#pragma once

// The engine file "webview2.conf" of a browser folder: "name=value" lines.
//   engine=headless | chromium
//   binary=<the Chromium program>            (chromium)
//   display=auto | headless | window          (chromium; auto: a window when DISPLAY or
//                                              WAYLAND_DISPLAY is set)
//   arguments=<more browser arguments, split like a command line>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winapi::webview2 {

struct EngineConfig {
    enum class Kind { Headless, Chromium };
    enum class Display { Auto, Headless, Window };
    Kind kind = Kind::Headless;
    std::string binary;
    Display display = Display::Auto;
    std::vector<std::string> arguments;
};

// Empty when the folder holds no readable engine file naming a known engine.
std::optional<EngineConfig> readEngineConfig(const std::filesystem::path& browserFolder);

// Arguments split by the system's command-line rules.
std::vector<std::string> splitArguments(std::u16string_view line);

} // namespace winapi::webview2
