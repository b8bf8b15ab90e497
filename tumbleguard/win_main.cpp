#include "tumbleguard/reporter.h"
#include "winapi/program.h"

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int)
{
    // At once, as the system ends a process: an upload still running on a pool thread must not
    // meet objects that static destructors have torn down.
    ExitProcess(static_cast<UINT>(vx7::tumbleguard::runReporter(commandLine)));
}
