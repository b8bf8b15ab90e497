#pragma once

// Minidumps (the documented "MDMP" format) of a process of the same user on x86-64 Linux: its
// threads with their registers and stacks, its mapped ELF files with their build ids, the
// exception, the system, and the usual Linux extension streams (cpuinfo, status, release file,
// maps, and the command line with every argument after the program path redacted). No stream,
// stack memory included, holds a byte of what the kernel put at the top of the main thread's
// stack at the start (argument and environment strings, auxiliary vector): the environment and
// the arguments are never written. The process is stopped while it is read and let go after.
//
// The exception stream follows the convention of Linux minidumps: its code is the signal's
// number (SIGSEGV 11, SIGABRT 6, ...) rather than a Windows code, and for a fault its address is
// the faulting data address.

#include "winapi/base.h"
#include "winapi/exception.h"

enum MINIDUMP_TYPE : DWORD {
    MiniDumpNormal = 0x00000000,
};

#pragma pack(push, 4)
struct MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    // TRUE: the pointers are addresses inside the dumped process.
    BOOL ClientPointers;
};
#pragma pack(pop)
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;

struct MINIDUMP_USER_STREAM_INFORMATION;
using PMINIDUMP_USER_STREAM_INFORMATION = MINIDUMP_USER_STREAM_INFORMATION*;
struct MINIDUMP_CALLBACK_INFORMATION;
using PMINIDUMP_CALLBACK_INFORMATION = MINIDUMP_CALLBACK_INFORMATION*;

// `process` must be open with PROCESS_VM_READ; user streams and callbacks are not supported
// (pass null). FALSE with the last error on failure; the file may then hold part of the dump.
BOOL MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                       PMINIDUMP_EXCEPTION_INFORMATION exceptionParam, PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                       PMINIDUMP_CALLBACK_INFORMATION callbackParam);
