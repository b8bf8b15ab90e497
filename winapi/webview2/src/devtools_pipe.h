#pragma once

// A browser process spoken to over its DevTools pipe: it reads commands on descriptor 3 and
// writes replies and events on descriptor 4, each a JSON text ended by a NUL byte. The owner
// thread's loop reads them and hands them, and the end of the pipe, to the callbacks as posted
// work; a process that ended is reaped at once, not only when the pipe goes.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winapi/src/event_loop.h"

namespace winapi::webview2 {

class DevToolsPipe {
public:
    struct Callbacks {
        std::function<void(std::string message)> onMessage;
        std::function<void()> onEnd;
    };

    // Starts the program (its output goes to logFile). Null with *errorNumber set on failure.
    static std::unique_ptr<DevToolsPipe> start(const std::string& program, const std::vector<std::string>& arguments,
                                               const std::filesystem::path& logFile,
                                               std::shared_ptr<detail::EventLoop> loop, Callbacks callbacks,
                                               int* errorNumber);
    // Waits a few seconds for the process to end (after Browser.close), then kills it.
    ~DevToolsPipe();
    DevToolsPipe(const DevToolsPipe&) = delete;
    DevToolsPipe& operator=(const DevToolsPipe&) = delete;

    // From any thread. False once the browser no longer reads its commands (the write failed
    // with EPIPE: the process ignores SIGPIPE from its start).
    bool send(const std::string& message);

private:
    // The reading end, watched by the owner thread's loop; it lives as long as the watch.
    struct Reader {
        Reader(int fd, std::weak_ptr<detail::EventLoop> loop, Callbacks callbacks);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        void onReadable();

        const int fd;
        const std::weak_ptr<detail::EventLoop> loop;
        const Callbacks callbacks;
        detail::EventLoop::WatchId watch = 0;
        std::string buffer;
        bool ended = false;
    };

    DevToolsPipe() = default;
    // Waits for the process to end and reaps it, unless the owner stops first.
    void reapWhenEnded();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int commandFd_ = -1;
    int stopFd_ = -1;
    std::mutex writeMutex_;
    std::atomic<bool> reaped_{false};
    std::weak_ptr<detail::EventLoop> loop_;
    std::shared_ptr<Reader> reader_;
    std::thread reaper_;
};

} // namespace winapi::webview2
