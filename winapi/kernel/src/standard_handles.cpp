#include <fcntl.h>
#include <unistd.h>

#include <array>

#include "winapi/program.h"
#include "winapi/src/handle_table.h"

using namespace winapi::detail;

HANDLE GetStdHandle(DWORD which)
{
    // Made once, for the descriptors the process was started with; inherited, so inheritable.
    static const std::array<HANDLE, 3> handles = [] {
        std::array<HANDLE, 3> made{};
        for (int fd = 0; fd < 3; ++fd) {
            if (::fcntl(fd, F_GETFD) != -1 && (made[fd] = allocateHandle(HandleKind::File, fd, 0, nullptr))) {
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
