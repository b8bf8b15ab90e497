// Takes the place of the main program: says its own path, each argument and the launcher path it
// was given, one per line, then "end".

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
    return 0;
}
