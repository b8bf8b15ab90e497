#include "bootstrapper/output_relay.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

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

namespace {

bool writeAll(HANDLE destination, const char* data, DWORD size)
{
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

} // namespace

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
    bool one = output && error && CompareObjectHandles(output, error);
    count_ = one ? 1 : 2;
    streams_[0].destination = output;
    streams_[1].destination = error;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    for (int i = 0; i < count_; ++i) {
        if (!CreatePipe(&streams_[i].read, &streams_[i].write, &inheritable, 0)) {
            streams_[i] = {};
            return;
        }
        // Only the write end is the program's.
        SetHandleInformation(streams_[i].read, HANDLE_FLAG_INHERIT, 0);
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
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = streams_[0].write;
    startup.hStdError = streams_[count_ - 1].write;
}

void OutputRelay::start()
{
    started_ = true;
    for (int i = 0; i < count_; ++i) {
        CloseHandle(streams_[i].write);
        streams_[i].write = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            ++shared_->copying;
        }
        // Left to end on its own: at the deadline it may still wait for a writer that stays.
        try {
            std::thread(copy, shared_, streams_[i].read, streams_[i].destination).detach();
        } catch (const std::system_error&) {
            CloseHandle(streams_[i].read);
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
