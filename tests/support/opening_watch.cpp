#include "tests/support/opening_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "tests/support/deadline.h"

namespace vx7::testing {

OpeningWatch::OpeningWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_CLOEXEC))
{
    ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
}

OpeningWatch::~OpeningWatch()
{
    ::close(fd_);
}

bool OpeningWatch::waitFor(const std::string& name, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, remainingMilliseconds(deadline)) != 1) {
            return false;
        }
        alignas(inotify_event) char buffer[4096];
        auto length = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && name == event->name) {
                return true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace vx7::testing
