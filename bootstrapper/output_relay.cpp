#include "bootstrapper/output_relay.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "bootstrapper/bounded_write.h"

namespace vx7::bootstrapper {

struct OutputRelay::Shared {
    std::mutex mutex;
    std::condition_variable ended;
    int copying = 0;
    std::atomic<bool> stopped{false};

    void copyEnded()
    {
        {
            std::lock_guard lock(mutex);
            --copying;
        }
        ended.notify_all();
    }
};

// Until every writer of the pipe has gone (ReadFile fails with ERROR_BROKEN_PIPE) or the launcher
// stops waiting. When the launcher's own output has gone, the pipe goes too, so that the program
// learns it as it would have written there itself.
void OutputRelay::copy(std::shared_ptr<Shared> shared, HANDLE from, HANDLE to)
{
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(from, buffer, sizeof buffer, &read, nullptr) && !shared->stopped
           && writeAll(to, buffer, read)) {
    }
    CloseHandle(from);
    shared->copyEnded();
}

OutputRelay::OutputRelay() : shared_(std::make_shared<Shared>())
{
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    // Where the launcher's output and error are one ("2>&1"), the program's are one pipe too, so
    // that what it writes to each stays in its order.
    joined_ = output && error && CompareObjectHandles(output, error);
    streams_[0].destination = output;
    streams_[1].destination = joined_ ? nullptr : error;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    for (auto& stream : streams_) {
        // One the launcher was started without is none for the program either.
        if (!stream.destination) {
            continue;
        }
        if (!CreatePipe(&stream.read, &stream.write, &inheritable, 0)) {
            stream = {};
            return;
        }
        // Only the write end is the program's.
        SetHandleInformation(stream.read, HANDLE_FLAG_INHERIT, 0);
    }
    ready_ = true;
}

OutputRelay::~OutputRelay()
{
    // Keeps the error of a start that failed for the caller.
    DWORD error = GetLastError();
    for (auto& stream : streams_) {
        if (stream.write) {
            CloseHandle(stream.write);
        }
        // Once started, each read end belongs to its copy, which may still wait on it.
        if (stream.read && !started_) {
            CloseHandle(stream.read);
        }
    }
    SetLastError(error);
}

void OutputRelay::prepare(STARTUPINFOW& startup) const
{
    // A missing handle gives the program the null device.
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = streams_[0].write;
    startup.hStdError = joined_ ? streams_[0].write : streams_[1].write;
}

void OutputRelay::start()
{
    started_ = true;
    for (auto& stream : streams_) {
        if (!stream.write) {
            continue;
        }
        CloseHandle(stream.write);
        stream.write = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->copying;
        }
        // Left to end on its own: at the deadline it may still wait for a writer that stays.
        try {
            std::thread(copy, shared_, stream.read, stream.destination).detach();
        } catch (const std::system_error&) {
            CloseHandle(stream.read);
            shared_->copyEnded();
        }
    }
}

bool OutputRelay::finish(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(shared_->mutex);
    bool done = shared_->ended.wait_until(lock, deadline, [this] { return shared_->copying == 0; });
    shared_->stopped = !done;
    return done;
}

} // namespace vx7::bootstrapper
