#pragma once

// The lock that the writers of a hive take turns with. It is a file of the writer's own, closed
// to everyone else (0600), so no other user can open it and hold the writers up; readers take no
// lock at all, since a writer replaces the hive file whole.

#include <chrono>
#include <filesystem>

#include "winapi/base.h"
#include "winapi/src/descriptor.h"

namespace winapi::detail {

// How long a writer waits for another writer before it gives up.
inline constexpr std::chrono::seconds writersLockLimit{5};

// Takes the lock at `path` into `held`: ERROR_SUCCESS, or the error of the last attempt
// (ERROR_TIMEOUT, ERROR_OPERATION_ABORTED on a stop request, ERROR_ACCESS_DENIED ...). A file
// there that is not such a private file of the writer (another user's, a link, one that others
// could open) is replaced by a new one first: whoever holds a lock on it holds up no writer.
// Writers that find it at once take turns through a private file beside it ("<path>.upgrade",
// there only while one of them replaces), so that only one of them replaces it.
DWORD takeWritersLock(const std::filesystem::path& path, Descriptor& held,
                      std::chrono::milliseconds limit = writersLockLimit);

} // namespace winapi::detail
