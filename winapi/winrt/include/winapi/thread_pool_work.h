#pragma once

// Work items of the system thread pool.

#include "winapi/base.h"

struct TP_WORK;
using PTP_WORK = TP_WORK*;
struct TP_CALLBACK_INSTANCE;
using PTP_CALLBACK_INSTANCE = TP_CALLBACK_INSTANCE*;
struct TP_CALLBACK_ENVIRON;
using PTP_CALLBACK_ENVIRON = TP_CALLBACK_ENVIRON*;
using PTP_WORK_CALLBACK = void (*)(PTP_CALLBACK_INSTANCE instance, PVOID context, PTP_WORK work);

// Only the default environment (null) is supported.
PTP_WORK CreateThreadpoolWork(PTP_WORK_CALLBACK callback, PVOID context, PTP_CALLBACK_ENVIRON environment);
// Runs the callback once more on a thread of the pool.
void SubmitThreadpoolWork(PTP_WORK work);
// Does not wait for a callback that runs: the work item goes when its last callback has ended.
void CloseThreadpoolWork(PTP_WORK work);
