// A program of the stand-in that runs until it is ended: its executable is in use meanwhile.

#include <unistd.h>

#include <cstdio>

#include "winapi/base.h"

int main()
{
    SetLastError(ERROR_SUCCESS);
    std::puts("running");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}
