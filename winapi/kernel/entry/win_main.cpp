// The process entry of a GUI program: its command line without the program name, as the system
// would pass it, to wWinMain.

#include <signal.h>

#include "winapi/src/command_line_quoting.h"
#include "winapi/module.h"
#include "winapi/program.h"
#include "winapi/src/utf.h"

int main(int argc, char** argv)
{
    // As on Windows, a write to a pipe whose reader has gone fails with an error (EPIPE) that the
    // writer handles; it does not end the program. Started programs get the default back.
    signal(SIGPIPE, SIG_IGN);
    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            commandLine += u' ';
        }
        winapi::detail::appendQuotedArgument(commandLine, winapi::detail::toUtf16(argv[i]));
    }
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}
