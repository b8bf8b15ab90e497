// Whether a process runs a terminal, by the descriptors it and its descendants hold: processes
// made for the purpose, each holding what a terminal, a program started from one, or an IDE
// holds.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "tests/support/deadline.h"
#include "winapi/src/x11/look_up/pseudo_terminal.h"

namespace {

using winapi::detail::LookUpBudget;
using winapi::detail::PseudoTerminal;

// A look of its own, with the whole of a look-up's time.
PseudoTerminal pseudoTerminalOf(pid_t process)
{
    LookUpBudget budget;
    return winapi::detail::pseudoTerminalOf(process, budget);
}

// A child process that does what it is given and then waits to be killed, ready once the
// constructor returns. Only calls that are safe after fork() belong in `work`.
class HoldingProcess {
public:
    explicit HoldingProcess(const std::function<void()>& work)
    {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            work();
            char done = 1;
            (void)!write(ready[1], &done, 1);
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        char done = 0;
        (void)!read(ready[0], &done, 1);
        close(ready[0]);
    }
    ~HoldingProcess()
    {
        if (pid_ > 0) {
            // Its own process group: its descendants go with it.
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Forks a descendant that runs `work` and waits; the caller goes on at once.
void forkWaiting(const std::function<void()>& work)
{
    if (fork() == 0) {
        work();
        for (;;) {
            pause();
        }
    }
}

int openMaster()
{
    return posix_openpt(O_RDWR | O_NOCTTY);
}

TEST(PseudoTerminal, AProcessHoldingAMasterRunsATerminal)
{
    HoldingProcess terminal([] {
        setpgid(0, 0);
        openMaster();
    });
    EXPECT_EQ(pseudoTerminalOf(terminal.pid()), PseudoTerminal::held);
}

// A program started from a terminal holds its slave only; its master stays with the terminal.
TEST(PseudoTerminal, AProcessHoldingOnlyASlaveRunsNone)
{
    int master = openMaster();
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    HoldingProcess program([master] {
        setpgid(0, 0);
        close(master);
    });
    close(slave);
    close(master);
    EXPECT_EQ(pseudoTerminalOf(program.pid()), PseudoTerminal::none);
}

// An editor or IDE whose terminal lives in a helper below another helper.
TEST(PseudoTerminal, ADescendantHoldingAMasterMakesTheProgramATerminal)
{
    HoldingProcess editor([] {
        setpgid(0, 0);
        forkWaiting([] { forkWaiting([] { openMaster(); }); });
    });
    // The helpers start on their own: look until the master is there.
    EXPECT_TRUE(vx7::testing::pollUntil([&] { return pseudoTerminalOf(editor.pid()) == PseudoTerminal::held; }));
}

TEST(PseudoTerminal, AProcessThatIsGoneCannotBeKnown)
{
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    EXPECT_EQ(pseudoTerminalOf(gone), PseudoTerminal::unknown);
    EXPECT_EQ(pseudoTerminalOf(0), PseudoTerminal::unknown);
}

// A process holding more descriptors before its master than a look-up's time lets it read; each
// is the same open file, so that it costs the machine little.
class ManyDescriptors : public ::testing::Test {
protected:
    void SetUp() override
    {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_max < descriptors + 100) {
            GTEST_SKIP() << "a process may not open enough descriptors here";
        }
        process.emplace([] {
            setpgid(0, 0);
            rlimit raised{descriptors + 100, descriptors + 100};
            setrlimit(RLIMIT_NOFILE, &raised);
            int null = open("/dev/null", O_RDONLY);
            for (rlim_t i = 0; i < descriptors; ++i) {
                dup(null);
            }
            openMaster();
        });
    }

    static constexpr rlim_t descriptors = 16500;
    std::optional<HoldingProcess> process;
};

// The look stops once the time is spent: what was not looked at may hold a master.
TEST_F(ManyDescriptors, AProcessNotSettledInTimeCannotBeKnown)
{
    LookUpBudget budget(std::chrono::milliseconds(1));
    EXPECT_EQ(winapi::detail::pseudoTerminalOf(process->pid(), budget), PseudoTerminal::unknown);
    EXPECT_TRUE(budget.spent());
}

// One look-up's time is shared by all the programs it looks at: once one took it all, the next
// cannot be known either, however little it holds.
TEST_F(ManyDescriptors, TheTimeIsSharedByEveryProgramOfOneLook)
{
    HoldingProcess plain([] { setpgid(0, 0); });
    ASSERT_EQ(pseudoTerminalOf(plain.pid()), PseudoTerminal::none);
    LookUpBudget budget(std::chrono::milliseconds(2));
    EXPECT_EQ(winapi::detail::pseudoTerminalOf(process->pid(), budget), PseudoTerminal::unknown);
    EXPECT_EQ(winapi::detail::pseudoTerminalOf(plain.pid(), budget), PseudoTerminal::unknown);
}

} // namespace
