#pragma once

// Anonymous pipes: a read handle and a write handle, used with ReadFile and WriteFile (see
// winapi/files.h) and closed with CloseHandle.

#include "winapi/base.h"

// Both handles are inheritable when the attributes say so (bInheritHandle), else neither. The
// size is a suggestion that this system leaves to its default.
BOOL CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size);
