// Checked when the tests are built.

#include "windows.h"

// The sizes that callers write into size fields are those of 64-bit Windows.
static_assert(sizeof(WNDCLASSEXW) == 80);
static_assert(sizeof(STARTUPINFOW) == 104);
static_assert(sizeof(DispatcherQueueOptions) == 12);
static_assert(sizeof(MSG) == 48);
static_assert(sizeof(COPYDATASTRUCT) == 24);
static_assert(sizeof(PROCESS_INFORMATION) == 24);
static_assert(sizeof(CREATESTRUCTW) == 80);
