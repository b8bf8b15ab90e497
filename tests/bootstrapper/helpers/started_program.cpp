// Takes the place of the main program: says its own path, each argument and the launcher path it
// was given, one per line, then "end", and ends with the exit code that
// VX7_STARTED_PROGRAM_EXIT_CODE names (0 without it). With VX7_STARTED_PROGRAM_LINES naming a
// number, that many numbered lines follow "end", by turns on its standard output ("out N") and
// error ("err N"), each written before the next. With VX7_STARTED_PROGRAM_DESCRIPTORS naming a
// file, it first writes there each descriptor it was started with and what it is, one a line
// ("0 /dev/null", "1 pipe:[1234]").

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Before anything else is opened: a number the program was started without is the lowest free one.
void reportDescriptors(const char* file)
{
    std::string report;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder)) {
                continue;
            }
            char target[PATH_MAX];
            ssize_t length = readlinkat(dirfd(folder), entry->d_name, target, sizeof target - 1);
            target[length > 0 ? length : 0] = '\0';
            report += std::string(entry->d_name) + " " + target + "\n";
        }
        closedir(folder);
    }
    // Whole or not at all: the test reads the file as soon as it is there.
    std::string partial = std::string(file) + ".partial";
    if (FILE* out = std::fopen(partial.c_str(), "w")) {
        std::fputs(report.c_str(), out);
        std::fclose(out);
        std::rename(partial.c_str(), file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* descriptors = std::getenv("VX7_STARTED_PROGRAM_DESCRIPTORS")) {
        reportDescriptors(descriptors);
    }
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
