#pragma once

#include <chrono>
#include <memory>

#include <windows.h>

namespace vx7::bootstrapper {

// The standard output and error of a program the launcher waits for, through pipes of the
// launcher's own: what the program writes is copied to the launcher's output and error while the
// launcher waits, and once it stops waiting nothing that the program still holds keeps the
// launcher's output open (a shell's "$(...)" reads until the last writer of its pipe has gone).
class OutputRelay {
public:
    // When the pipes cannot be made, ready() is false and the last error says why.
    OutputRelay();
    ~OutputRelay();
    OutputRelay(const OutputRelay&) = delete;
    OutputRelay& operator=(const OutputRelay&) = delete;

    bool ready() const { return ready_; }
    // Gives the program the pipes as its output and error, and the launcher's own input; what the
    // launcher was started without, the program gets as the null device.
    void prepare(STARTUPINFOW& startup) const;
    // Once the program has started: the launcher's copies of the write ends go and the copying
    // begins.
    void start();
    // Waits until everything written has been copied, which is when the program and whatever it
    // started have closed the pipes (by ending, say); false when the deadline came first, and
    // then nothing more is copied.
    bool finish(std::chrono::steady_clock::time_point deadline);

private:
    struct Shared;
    static void copy(std::shared_ptr<Shared> shared, HANDLE from, HANDLE to);
    struct Stream {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        HANDLE destination = nullptr;
    };

    // Output, then error; the error's pipe is the output's where the launcher's are one.
    Stream streams_[2];
    bool joined_ = false;
    bool ready_ = false;
    bool started_ = false;
    std::shared_ptr<Shared> shared_;
};

} // namespace vx7::bootstrapper
