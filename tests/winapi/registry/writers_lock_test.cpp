#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/lock_holder.h"
#include "tests/support/temp_dir.h"
#include "winapi/locations.h"
#include "winapi/registry.h"
#include "winapi/src/writers_lock.h"
#include "winapi/testing/environment.h"

namespace {

namespace fs = std::filesystem;
using vx7::testing::ChildProcess;
using vx7::testing::LockHolder;

constexpr uid_t nobody = 65534;

class HiveLocks : public ::testing::Test {
protected:
    static fs::path machineHive() { return winapi::locations::machineStateFolder() / "HKEY_LOCAL_MACHINE.hive"; }
    static fs::path lockFile() { return machineHive().string() + ".lock"; }

    static LSTATUS write(DWORD value)
    {
        HKEY key = nullptr;
        auto status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_SET_VALUE, nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        status = RegSetValueExW(key, u"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
        return status;
    }

    // The value, or the error of the first call that failed.
    static std::string read()
    {
        HKEY key = nullptr;
        if (auto status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", 0, KEY_QUERY_VALUE, &key)) {
            return "error " + std::to_string(status);
        }
        DWORD value = 0;
        DWORD size = sizeof value;
        auto status = RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? std::to_string(value) : "error " + std::to_string(status);
    }

    // A file outside the hive's folder, which `name` gives the lock file's name as well.
    fs::path elsewhere(const std::function<void(const fs::path&)>& name) const
    {
        auto target = temp_.path() / "elsewhere";
        std::ofstream(target) << "kept";
        fs::permissions(target, fs::perms(0644));
        fs::remove(lockFile());
        name(target);
        return target;
    }

    vx7::testing::TempDir temp_;
    winapi::testing::ScopedWinapiRoot root_{temp_.path()};
};

TEST_F(HiveLocks, NoLockFileThatAnotherUserCanOpenHoldsUpReadersOrWriters)
{
    // What another process holds a lock on, and how the lock file came to be open to it.
    const struct {
        const char* what;
        int operation;
        bool needsRoot;
        std::function<fs::path()> arrange; // gives the file the other process locks
    } cases[] = {
        {"left open to all by an earlier version, held exclusively", LOCK_EX, false,
         [] {
             fs::permissions(lockFile(), fs::perms(0644));
             return lockFile();
         }},
        {"left open to all by an earlier version, held shared", LOCK_SH, false,
         [] {
             fs::permissions(lockFile(), fs::perms(0644));
             return lockFile();
         }},
        {"made by another user", LOCK_EX, true,
         [] {
             fs::permissions(lockFile(), fs::perms(0644));
             EXPECT_EQ(::chown(lockFile().c_str(), nobody, nobody), 0);
             return lockFile();
         }},
        {"a link to a file of the other's", LOCK_EX, false,
         [this] { return elsewhere([](const fs::path& target) { fs::create_symlink(target, lockFile()); }); }},
        {"a second name of a file of the other's", LOCK_EX, false,
         [this] { return elsewhere([](const fs::path& target) { fs::create_hard_link(target, lockFile()); }); }},
    };
    DWORD value = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !LockHolder::isStranger()) {
            continue;
        }
        fs::remove(temp_.path() / "elsewhere");
        ASSERT_EQ(write(++value), ERROR_SUCCESS);
        LockHolder other(c.arrange(), c.operation, temp_.path());
        ASSERT_TRUE(other.holds());

        EXPECT_EQ(read(), std::to_string(value));
        EXPECT_EQ(write(++value), ERROR_SUCCESS);
        EXPECT_EQ(read(), std::to_string(value));
        // The writers' lock is now a file of the writer's own that nobody else can open.
        struct stat status {};
        ASSERT_EQ(::lstat(lockFile().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_nlink, 1u);
        if (LockHolder::isStranger()) {
            EXPECT_FALSE(LockHolder(lockFile(), LOCK_SH, temp_.path()).holds());
        }
        if (fs::exists(temp_.path() / "elsewhere")) {
            std::ifstream in(temp_.path() / "elsewhere");
            std::string kept;
            in >> kept;
            EXPECT_EQ(kept, "kept");
        }
    }
}

TEST_F(HiveLocks, AWriterWaitsForAnotherWriterOnlyUpToItsLimit)
{
    ASSERT_EQ(write(1), ERROR_SUCCESS);
    // Another writer of the same user, which may open the file.
    winapi::detail::Descriptor other(::open(lockFile().c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    winapi::detail::Descriptor held(-1);
    EXPECT_EQ(winapi::detail::takeWritersLock(lockFile(), held, std::chrono::milliseconds(100)), ERROR_TIMEOUT);
    EXPECT_FALSE(held);
    ::flock(other.get(), LOCK_UN);
    EXPECT_EQ(winapi::detail::takeWritersLock(lockFile(), held, std::chrono::milliseconds(100)), ERROR_SUCCESS);
    EXPECT_TRUE(held);
}

// Writers that find the lock file as an earlier version left it, open to all, replace it, and
// two that do so at once must still take turns. Each round the file is made so again and two
// processes write a value of their own together; every value is kept.
TEST_F(HiveLocks, WritersReplacingAnOldLockFileTogetherKeepEveryChange)
{
    constexpr int rounds = 100;
    ASSERT_EQ(write(0), ERROR_SUCCESS);
    // The writers go through these by turns, each as the test lets go of it.
    auto gate = temp_.path() / "gate";
    std::vector<winapi::detail::Descriptor> gates;
    for (int i = 0; i < 2; ++i) {
        auto path = gate.string() + "." + std::to_string(i);
        gates.emplace_back(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        ASSERT_EQ(::flock(gates.back().get(), LOCK_EX), 0);
    }
    auto environment = winapi::testing::winapiEnvironment();
    ChildProcess first(WINAPI_HELPER, {"write-values", gate.string(), std::to_string(rounds), "a"}, environment);
    ChildProcess second(WINAPI_HELPER, {"write-values", gate.string(), std::to_string(rounds), "b"}, environment);
    for (int round = 0; round < rounds; ++round) {
        fs::permissions(lockFile(), fs::perms(0644));
        auto ready = "ready " + std::to_string(round);
        ASSERT_EQ(first.readLine(), ready);
        ASSERT_EQ(second.readLine(), ready);
        ::flock(gates[round % 2].get(), LOCK_UN);
        auto done = "done " + std::to_string(round) + " 0";
        ASSERT_EQ(first.readLine(), done);
        ASSERT_EQ(second.readLine(), done);
        ::flock(gates[round % 2].get(), LOCK_EX);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    std::vector<std::string> lost;
    for (int round = 0; round < rounds; ++round) {
        for (std::string name : {"a", "b"}) {
            name += std::to_string(round);
            std::u16string wide(name.begin(), name.end());
            if (RegQueryValueExW(key, wide.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                lost.push_back(name);
            }
        }
    }
    RegCloseKey(key);
    EXPECT_EQ(lost, std::vector<std::string>{});
    // The file the writers took turns through is gone with the last turn.
    EXPECT_FALSE(fs::exists(lockFile().string() + ".upgrade"));
}

// A writer killed while it replaced the old lock file leaves the file it took turns through.
TEST_F(HiveLocks, AReplacementThatAKilledWriterLeftHoldsUpNoWriter)
{
    auto claim = fs::path(lockFile().string() + ".upgrade");
    DWORD value = 0;
    for (auto mode : {fs::perms(0600), fs::perms(0644)}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ASSERT_EQ(write(++value), ERROR_SUCCESS);
        fs::permissions(lockFile(), fs::perms(0644));
        std::ofstream(claim).put('x');
        fs::permissions(claim, mode);
        EXPECT_EQ(write(++value), ERROR_SUCCESS);
        EXPECT_EQ(read(), std::to_string(value));
        EXPECT_EQ(fs::status(lockFile()).permissions(), fs::perms(0600));
        EXPECT_FALSE(fs::exists(claim));
    }
}

TEST_F(HiveLocks, AMachineHiveThatAnotherUserCouldHaveWrittenIsNotRead)
{
    const struct {
        const char* what;
        bool needsRoot;
        std::function<void()> arrange;
    } cases[] = {
        {"writable by all", false, [] { fs::permissions(machineHive(), fs::perms(0666)); }},
        {"another user's", true, [] { EXPECT_EQ(::chown(machineHive().c_str(), nobody, nobody), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !LockHolder::isStranger()) {
            continue;
        }
        fs::remove(machineHive());
        ASSERT_EQ(write(7), ERROR_SUCCESS);
        ASSERT_EQ(read(), "7");
        c.arrange();
        EXPECT_EQ(read(), "error " + std::to_string(ERROR_ACCESS_DENIED));
        EXPECT_EQ(write(8), ERROR_ACCESS_DENIED);
    }
}

} // namespace
