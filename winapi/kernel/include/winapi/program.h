#pragma once

// The start of a GUI program: its entry point receives the command line without the program
// name, rebuilt from the arguments by the system's quoting rules (so that splitting it again
// gives the same arguments). Link winapi_winmain for the process entry that calls wWinMain.

#include "winapi/base.h"
#include "winapi/process.h"

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_SHOWDEFAULT = 10;

// Defined by the program.
int wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);

// The start-up information this process was given (this desktop gives every process the default).
void GetStartupInfoW(LPSTARTUPINFOW startupInfo);

// This process's standard input, output and error, as file handles that a started process may be
// given (see CreateProcessW). Null when the process has none; INVALID_HANDLE_VALUE (and
// ERROR_INVALID_HANDLE) for any other number. Closing one closes the process's own.
inline constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
inline constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
inline constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
HANDLE GetStdHandle(DWORD which);

// This process's whole command line, program name included, as its arguments were given; the
// text lives as long as the process.
LPWSTR GetCommandLineW();

// Splits by the rules of CreateProcessW; an empty line gives the program's own path. The array
// and its strings are one block, freed with LocalFree. Null with the last error on failure.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);

// Sets (a null value removes) a variable of this process's environment, which started processes
// inherit.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// Ends the process at once with the code: no static destructors run, so threads still working
// cannot meet destroyed objects. Standard output and error are flushed first.
[[noreturn]] void ExitProcess(UINT exitCode);
