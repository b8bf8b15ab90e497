/*
 * Reads a browser folder's engine file into an EngineConfig and splits argument text by the
 * command-line rules. Each line is cut at its first '=' and both halves are trimmed. A config
 * comes back only when some line named a known engine.
 */
#include "winapi/src/engine_config.h"

#include <fstream>
#include <utility>

#include "winapi/src/command_line.h"
#include "winapi/src/utf.h"

namespace winapi::webview2 {

namespace {

// Fed by splitCommandLine: characters build the current argument, and endArgument moves it into
// the list and leaves current empty.
struct ArgumentSink {
    std::vector<std::u16string> arguments;
    std::u16string current;
    void character(char16_t c) { current.push_back(c); }
    void endArgument() { arguments.push_back(std::exchange(current, {})); }
};

// Strips spaces, tabs and the '\r' that getline leaves on CRLF lines, so " headless\r" gives
// "headless"; an all-blank text gives an empty string.
std::string trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    const auto end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

} // namespace

std::vector<std::string> splitArguments(std::u16string_view line)
{
    // The rules treat the first argument as the program.
    std::u16string withProgram = u"x ";
    withProgram += line;
    ArgumentSink sink;
    detail::splitCommandLine(withProgram, sink);
    std::vector<std::string> result;
    // Index 0 is the added "x", so "--a --b" comes back as "--a" and "--b".
    for (std::size_t i = 1; i < sink.arguments.size(); ++i) {
        result.push_back(detail::toUtf8(sink.arguments[i]));
    }
    return result;
}

std::optional<EngineConfig> readEngineConfig(const std::filesystem::path& browserFolder)
{
    std::ifstream in(browserFolder / "webview2.conf");
    if (!in) {
        return std::nullopt;
    }
    EngineConfig config;
    std::optional<EngineConfig::Kind> kind;
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        // Only a '#' in the first column marks a comment; an indented '#' line with an '=' is read
        // as a setting.
        if (line.starts_with('#') || equals == std::string::npos) {
            continue;
        }
        const std::string name = trimmed(std::string_view(line).substr(0, equals));
        const std::string value = trimmed(std::string_view(line).substr(equals + 1));
        // Later lines replace earlier engine, binary and display values, while each arguments line
        // adds to the list. Unknown names and unknown engine values are ignored, and any display
        // value but the two named gives Auto.
        if (name == "engine") {
            if (value == "headless") {
                kind = EngineConfig::Kind::Headless;
            } else if (value == "chromium") {
                kind = EngineConfig::Kind::Chromium;
            }
        } else if (name == "binary") {
            config.binary = value;
        } else if (name == "display") {
            config.display = value == "headless" ? EngineConfig::Display::Headless
                             : value == "window" ? EngineConfig::Display::Window
                                                 : EngineConfig::Display::Auto;
        } else if (name == "arguments") {
            for (auto& argument : splitArguments(detail::toUtf16(value))) {
                config.arguments.push_back(std::move(argument));
            }
        }
    }
    if (!kind) {
        return std::nullopt;
    }
    config.kind = *kind;
    return config;
}

} // namespace winapi::webview2
