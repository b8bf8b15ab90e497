#include <string_view>

#include "bootstrapper/launcher.h"
#include "winapi/message_box.h"
#include "winapi/program.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    using namespace vx7::bootstrapper;
    std::u16string_view line = commandLine ? commandLine : u"";
    // A version query goes to the program that would start, which answers it and ends: waiting
    // for it keeps its answer before the shell's next prompt and gives its exit code.
    DWORD exitCode = 0;
    DWORD* answer = line == versionQuery ? &exitCode : nullptr;
    std::u16string errors;
    for (const auto& candidate : candidates()) {
        if (launch(candidate, line, answer)) {
            return static_cast<int>(exitCode);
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
