#pragma once

#include <optional>
#include <string>
#include <vector>

#include <windows.h>

namespace vx7::bootstrapper {

// Where the updater records the installed version.
inline constexpr std::u16string_view registryKey = u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper";
inline constexpr std::u16string_view environmentVariable = u"VX7_BOOTSTRAPPER_PATH";
// The command line that asks for the version of the program that would start.
inline constexpr std::u16string_view versionQuery = u"--version";
// How long the launcher waits for that answer (milliseconds): as long as a later start of the
// program waits for the running one to take its hand-over.
inline constexpr DWORD versionAnswerLimit = 5000;
// How long the launcher's own line to standard error may wait for a reader that takes nothing
// (milliseconds): the launcher ends all the same.
inline constexpr DWORD ownLineLimit = 1000;

// Starts the candidate with the launcher's own command line; false with the last error when it
// could not be started. Without `answer` it does not wait, and the program inherits the
// launcher's standard handles. With it, the program's output and error pass through the launcher
// (see OutputRelay), which waits up to `limit` milliseconds for the program to end and for its
// output, and stores its exit code there; when the program still runs then, `answer` stays empty,
// the program is left running and no more of its output is passed on.
bool launch(const std::u16string& candidate, std::u16string_view commandLine,
            std::optional<DWORD>* answer = nullptr, DWORD limit = versionAnswerLimit);

// The launcher's work for its command line, with the time a version query may take: the exit
// code of wWinMain.
int run(std::u16string_view commandLine, DWORD versionLimit = versionAnswerLimit);

// The installed version from the registry, then "vx7.exe" next to the launcher.
std::vector<std::u16string> candidates();
std::optional<std::u16string> registryPath();
std::u16string ownFolderExecutable();
std::u16string modulePath();

// The system's text for the error code, with its line end.
std::u16string systemMessage(DWORD error);

} // namespace vx7::bootstrapper
