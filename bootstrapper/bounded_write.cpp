/*
 * Writes bytes to a handle either in full on the calling thread (writeAll) or from a detached
 * thread that the caller waits on only until a deadline (writeWithin). writeWithin moves the bytes
 * and the result flags into state held by a shared_ptr, so the thread keeps that state alive and
 * can finish after the caller has returned.
 */
#include "bootstrapper/bounded_write.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace vx7::bootstrapper {

bool writeAll(HANDLE destination, const char* data, DWORD size)
{
    // WriteFile may take fewer bytes than asked, so each pass advances by what it wrote; a size of
    // 0 returns true without writing.
    while (size > 0) {
        DWORD written = 0;
        if (!destination || !WriteFile(destination, data, size, &written, nullptr)) {
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool writeWithin(HANDLE destination, std::string bytes, std::chrono::steady_clock::time_point deadline)
{
    if (!destination) {
        return false;
    }
    // Shared with the writing thread, which may outlive this call.
    struct Write {
        std::string bytes;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        bool written = false;
    };
    auto write = std::make_shared<Write>();
    write->bytes = std::move(bytes);
    // Failure to start the thread throws std::system_error, which becomes a false result.
    try {
        std::thread([write, destination] {
            bool written = writeAll(destination, write->bytes.data(), static_cast<DWORD>(write->bytes.size()));
            {
                std::lock_guard lock(write->mutex);
                write->done = true;
                write->written = written;
            }
            write->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    std::unique_lock lock(write->mutex);
    // With a predicate, wait_until returns the predicate's last value, so reaching the deadline
    // first gives false even if the thread later writes everything.
    return write->ended.wait_until(lock, deadline, [&] { return write->done; }) && write->written;
}

} // namespace vx7::bootstrapper
