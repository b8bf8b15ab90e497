/*
 * GetVersionExW fills in the running kernel's release numbers, read through uname, as the major,
 * minor and build version. It sets the platform id to NT and leaves the service-pack text empty.
 */
#include "winapi/version.h"

#include <cstdlib>
#include <cstring>

#include <sys/utsname.h>

namespace {

// Reads the next decimal number of a release text such as "6.1.0-18-amd64"; 0 when there is none.
DWORD nextNumber(const char*& text)
{
    if (*text < '0' || *text > '9') {
        return 0;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // A single dot after the number is skipped. Example: "6.1.0-18-amd64" gives 6, 1 and 0, and
    // the text is left at '-'.
    text = *end == '.' ? end + 1 : end;
    return static_cast<DWORD>(value);
}

} // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Both struct sizes are accepted, but only the fields of the basic one are written.
    if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW) && info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    struct utsname name {};
    if (uname(&name) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    const char* release = name.release;
    info->dwMajorVersion = nextNumber(release);
    info->dwMinorVersion = nextNumber(release);
    info->dwBuildNumber = nextNumber(release);
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    return TRUE;
}
