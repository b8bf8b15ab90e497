#pragma once

// Whether a process on this machine runs a terminal: it, or a process descending from it (an
// editor's or IDE's terminal often lives in a helper), holds the master side of a pseudo-terminal,
// the end where a terminal writes the keys its commands read (a Ctrl+C written there interrupts
// them). A descriptor counts by what it is open on, the multiplexer that makes masters (/dev/ptmx,
// or the pts file system's own ptmx); a slave (/dev/pts/N, inherited from the shell that started a
// program) does not. Read from /proc within the look-up's time (look_up_budget.h), so a program
// with a vast tree of either costs a bounded time; no file system other than /proc is asked
// anything, so a hung or hostile one cannot stall the caller.

#include <sys/types.h>

#include "winapi/src/x11/look_up/look_up_budget.h"

namespace winapi::detail {

enum class PseudoTerminal {
    // Neither the process nor any process descending from it holds a master.
    none,
    // One of them does.
    held,
    // It cannot be told: the process is gone, it or a descendant is another user's (its
    // descriptors cannot be read), or the time was spent first.
    unknown,
};

PseudoTerminal pseudoTerminalOf(pid_t process, LookUpBudget& budget);

} // namespace winapi::detail
