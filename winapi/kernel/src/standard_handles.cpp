#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "winapi/program.h"
#include "winapi/src/handle_table.h"

using namespace winapi::detail;

namespace {

// Which of the three standard descriptors the process was started with.
std::array<bool, 3> startedWith{};

// Runs before any other initialisation of the program, before anything it opens can take a
// free standard number. A number the process was started without is taken by the null device,
// closed at exec: nothing opened later takes its place, so nothing the process writes to its
// standard error lands in a file of its own, and a program it starts without giving handles gets
// the number as absent as it was here.
__attribute__((constructor(101))) void recordStandardDescriptors()
{
    for (int fd = 0; fd < 3; ++fd) {
        startedWith[fd] = ::fcntl(fd, F_GETFD) != -1;
        if (startedWith[fd]) {
            continue;
        }
        // Opened at the lowest free number, which is this one: the lower ones are taken by now.
        ::open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    }
}

} // namespace

HANDLE GetStdHandle(DWORD which)
{
    // Made once, for the descriptors the process was started with (none for a number it was
    // started without); inherited, so inheritable.
    static const std::array<HANDLE, 3> handles = [] {
        std::array<HANDLE, 3> made{};
        for (int fd = 0; fd < 3; ++fd) {
            if (startedWith[fd] && (made[fd] = allocateHandle(HandleKind::File, fd, 0, nullptr))) {
                handleSlot(made[fd])->inheritable = true;
            }
        }
        return made;
    }();
    switch (which) {
    case STD_INPUT_HANDLE:
        return handles[0];
    case STD_OUTPUT_HANDLE:
        return handles[1];
    case STD_ERROR_HANDLE:
        return handles[2];
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
}
