#pragma once

#include <cerrno>

#include "winapi/base.h"

namespace winapi::detail {

// The system error code for an errno value; the one mapping of the stand-in. Safe inside a
// signal handler.
constexpr DWORD win32ErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOEXEC:
        return ERROR_BAD_EXE_FORMAT;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case E2BIG:
        return ERROR_INVALID_PARAMETER;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    // A write to a pipe whose every reader has gone.
    case EPIPE:
        return ERROR_NO_DATA;
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace winapi::detail
