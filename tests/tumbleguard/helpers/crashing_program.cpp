// Runs under the crash hook with two more threads, says its thread id ("thread N") and how many
// threads it has ("tasks N"), then crashes as asked: "segv" (null dereference), "abort", or
// "throw" (an exception nobody catches). With "wait" it does not crash: it says the address of an
// exception record of its own ("pointers N", in decimal) and waits to be ended. With
// "thread-segv" a further thread says its id and the count and dereferences null while the main
// thread waits for it.

#include <dirent.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "src/platform/win/crash_hook.h"

namespace {

std::mutex mutex;
std::condition_variable never;

int taskCount()
{
    int count = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            count += entry->d_name[0] != '.';
        }
        closedir(tasks);
    }
    return count;
}

void waitForever()
{
    std::unique_lock lock(mutex);
    never.wait(lock, [] { return false; });
}

volatile int* volatile nowhere = nullptr;

// The crash itself, unchecked by the sanitizers, which would report it before it happens.
__attribute__((no_sanitize("undefined"))) void writeToNowhere()
{
    *nowhere = 1;
}

} // namespace

__attribute__((no_sanitize("undefined"))) int main(int argc, char** argv)
{
    vx7::platform::win::installCrashHook();
    std::thread(waitForever).detach();
    std::thread(waitForever).detach();
    std::string_view kind = argc > 1 ? argv[1] : "";
    std::printf("thread %d\ntasks %d\n", static_cast<int>(gettid()), taskCount());
    if (kind == "wait") {
        static EXCEPTION_RECORD record{EXCEPTION_BREAKPOINT};
        static CONTEXT context{};
        static EXCEPTION_POINTERS pointers{&record, &context};
        std::printf("pointers %llu\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&pointers)));
        std::fflush(stdout);
        waitForever();
    }
    std::fflush(stdout);
    if (kind == "thread-segv") {
        std::thread([] {
            std::printf("thread %d\ntasks %d\n", static_cast<int>(gettid()), taskCount());
            std::fflush(stdout);
            writeToNowhere();
        }).join();
    }
    if (kind == "throw") {
        throw std::runtime_error("nobody catches this");
    }
    if (kind == "segv") {
        writeToNowhere();
    } else if (kind == "abort") {
        std::abort();
    }
    return 0;
}
