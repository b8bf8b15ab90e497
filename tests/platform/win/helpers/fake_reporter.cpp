// Takes the place of the crash reporter: notes its command line and what it reads at the
// given address in the crashed process, then ends with the exit code the test asked for.

#include <sys/uio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

bool readRemote(pid_t pid, const void* address, void* into, std::size_t size)
{
    iovec local{into, size};
    iovec remote{const_cast<void*>(address), size};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

} // namespace

int main(int argc, char** argv)
{
    const char* log = std::getenv("VX7_TEST_REPORTER_LOG");
    const char* exitCode = std::getenv("VX7_TEST_REPORTER_EXIT");
    if (FILE* file = log ? std::fopen(log, "a") : nullptr) {
        for (int i = 0; i < argc; ++i) {
            std::fprintf(file, "%s%s", i ? " " : "", argv[i]);
        }
        if (argc == 4) {
            auto pid = static_cast<pid_t>(std::strtoul(argv[1], nullptr, 0));
            auto* address = reinterpret_cast<const void*>(std::strtoull(argv[3], nullptr, 0));
            EXCEPTION_POINTERS pointers{};
            EXCEPTION_RECORD record{};
            if (readRemote(pid, address, &pointers, sizeof pointers)
                && readRemote(pid, pointers.ExceptionRecord, &record, sizeof record)) {
                std::fprintf(file, " | code 0x%x", record.ExceptionCode);
            }
        }
        std::fprintf(file, "\n");
        std::fclose(file);
    }
    return exitCode ? std::atoi(exitCode) : 0;
}
