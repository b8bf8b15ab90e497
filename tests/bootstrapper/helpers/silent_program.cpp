// Takes the place of a main program too old to know "--version": it opens its window instead of
// answering, so it runs on until it is ended (a limit of its own keeps a failed test from leaving
// it behind for long). It starts as the system's programs do (see wWinMain).
//
// With VX7_SILENT_PROGRAM_REPORTS naming a folder, it writes its process id into "ready" there
// once it runs, and on each SIGUSR1 writes a line to its standard output and error, as a window
// still open writes later, and then what each write gave into "wrote" ("ok" or the error's name).

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "winapi/program.h"

namespace {

namespace fs = std::filesystem;

// Whole or not at all: the test reads the file as soon as it is there.
void report(const fs::path& folder, const std::string& name, const std::string& text)
{
    auto partial = folder / (name + ".partial");
    std::ofstream(partial) << text;
    fs::rename(partial, folder / name);
}

std::string writeLine(int fd)
{
    static constexpr char line[] = "written after the launcher ended\n";
    return write(fd, line, sizeof line - 1) < 0 ? strerrorname_np(errno) : "ok";
}

} // namespace

int wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    alarm(30);
    const char* reports = std::getenv("VX7_SILENT_PROGRAM_REPORTS");
    sigset_t asked;
    sigemptyset(&asked);
    sigaddset(&asked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &asked, nullptr);
    if (reports) {
        report(reports, "ready", std::to_string(getpid()));
    }
    for (;;) {
        int signal = 0;
        sigwait(&asked, &signal);
        if (reports) {
            auto output = writeLine(STDOUT_FILENO);
            auto error = writeLine(STDERR_FILENO);
            report(reports, "wrote", output + " " + error);
        }
    }
}
