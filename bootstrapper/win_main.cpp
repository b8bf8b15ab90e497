#include <cstdio>
#include <string_view>

#include <fmt/format.h>

#include "bootstrapper/launcher.h"
#include "src/util/version.h"
#include "winapi/message_box.h"
#include "winapi/program.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    using namespace vx7::bootstrapper;
    // The launcher is the command people type, so it answers for the version it installs.
    if (commandLine && std::u16string_view(commandLine) == u"--version") {
        fmt::print("vx7 {} ({})\n", vx7::util::version::displayText, vx7::util::version::text);
        return 0;
    }
    std::u16string errors;
    for (const auto& candidate : candidates()) {
        if (launch(candidate, commandLine ? commandLine : u"")) {
            return 0;
        }
        DWORD error = GetLastError();
        if (!errors.empty()) {
            errors += u"\r\n";
        }
        errors += candidate + u": " + systemMessage(error);
    }
    std::u16string text = u"Error launching Tavimoro 5:\r\n\r\n" + errors;
    MessageBoxW(nullptr, text.c_str(), u"Tavimoro 5", MB_ICONWARNING);
    return 1;
}
