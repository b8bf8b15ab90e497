// The process entry of a GUI program: its command line without the program name, as the system
// would pass it, to wWinMain.

#include "winapi/src/command_line_quoting.h"
#include "winapi/module.h"
#include "winapi/program.h"
#include "winapi/src/utf.h"

int main(int argc, char** argv)
{
    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += u' ';
        }
        winapi::detail::appendQuotedArgument(commandLine, winapi::detail::toUtf16(argv[i]));
    }
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
