// Takes the place of the main program: says its own path, each argument and the launcher path it
// was given, one per line, then "end", and ends with the exit code that
// VX7_STARTED_PROGRAM_EXIT_CODE names (0 without it). With VX7_STARTED_PROGRAM_LINES naming a
// number, that many numbered lines follow "end", by turns on its standard output ("out N") and
// error ("err N"), each written before the next.

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    std::printf("exe %s\n", self);
    for (int i = 1; i < argc; ++i) {
        std::printf("arg %s\n", argv[i]);
    }
    const char* launcher = std::getenv("VX7_BOOTSTRAPPER_PATH");
    std::printf("launcher %s\nend\n", launcher ? launcher : "(none)");
    const char* lines = std::getenv("VX7_STARTED_PROGRAM_LINES");
    for (int i = 1, count = lines ? std::atoi(lines) : 0; i <= count; ++i) {
        std::fprintf(i % 2 ? stdout : stderr, "%s %d\n", i % 2 ? "out" : "err", i);
        std::fflush(i % 2 ? stdout : stderr);
    }
    const char* exitCode = std::getenv("VX7_STARTED_PROGRAM_EXIT_CODE");
    return exitCode ? std::atoi(exitCode) : 0;
}
