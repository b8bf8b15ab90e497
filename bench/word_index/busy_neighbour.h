#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace vx7::bench {

// Another program that keeps one of the processors this process may run on busy for as long
// as the object lives, as a neighbour on a shared machine does: the last processor of the
// process's set, so that the caller and a helper cannot both have a processor to themselves.
class BusyNeighbour {
public:
    BusyNeighbour()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) {
            return;
        }
        int last = -1;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                last = cpu;
            }
        }
        const pid_t child = fork();
        if (child == 0) {
            // Only system calls here: the parent has other threads.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(last, &one);
            sched_setaffinity(0, sizeof one, &one);
            for (;;) {
                asm volatile("" ::: "memory");
            }
        }
        if (child > 0) {
            pid = child;
            processor = last;
        }
    }
    ~BusyNeighbour()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyNeighbour(const BusyNeighbour&) = delete;
    BusyNeighbour& operator=(const BusyNeighbour&) = delete;

    // The processor kept busy, or nothing when the process may run on one only.
    std::optional<int> busyProcessor() const { return pid > 0 ? std::optional(processor) : std::nullopt; }

private:
    pid_t pid = -1;
    int processor = -1;
};

} // namespace vx7::bench
