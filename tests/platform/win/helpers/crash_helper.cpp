// A program that installs the crash hook and then crashes as asked: "segv" (null dereference),
// "abort", or "throw" (an exception nobody catches). It says its thread id first. Heap memory
// taken after the crash began is reported on standard output, and everything is logged to the
// file named by VX7_TEST_CRASH_LOG, so that a test can see the filter takes and logs nothing.

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string_view>

#include "src/platform/win/crash_hook.h"

namespace {

std::atomic<bool> crashing{false};

void noteAllocation()
{
    if (crashing) {
        static const char text[] = "allocated during the crash\n";
        [[maybe_unused]] auto written = write(STDOUT_FILENO, text, sizeof text - 1);
    }
}

volatile int* volatile nowhere = nullptr;

} // namespace

void* operator new(std::size_t size)
{
    noteAllocation();
    if (void* memory = std::malloc(size ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}

// The replaced new takes its memory from malloc, so free is its match; optimising, the compiler
// sees only the replaced delete's free beside a new and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

__attribute__((no_sanitize("undefined"))) int main(int argc, char** argv)
{
    vx7::platform::win::installCrashHook();
    if (const char* log = std::getenv("VX7_TEST_CRASH_LOG")) {
        auto logger = spdlog::basic_logger_mt("Global", log);
        logger->flush_on(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    std::printf("thread %d\n", static_cast<int>(gettid()));
    std::fflush(stdout);
    std::string_view kind = argc > 1 ? argv[1] : "";
    if (kind == "throw") {
        // Not the throw itself (the exception object is heap memory): what comes after.
        std::set_terminate([] {
            crashing = true;
            std::abort();
        });
        throw std::runtime_error("nobody catches this");
    }
    crashing = true;
    if (kind == "segv") {
        *nowhere = 1;
    } else if (kind == "abort") {
        std::abort();
    }
    return 0;
}
