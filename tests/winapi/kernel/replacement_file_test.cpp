/*
 * Checks winapi::detail::writeReplacementFile, which writes a file's whole content through a
 * temporary named after the file and the writer's pid, ending in ".new", and returns 0 or an errno
 * value. The tests cover the mode given or the umask default, a stale link at the temporary name
 * that must not be followed, Existing::keep refusing to overwrite, and the cleanup of temporaries.
 * Temporaries left by dead writers are removed; those of live writers and of other files stay.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/src/replacement_file.h"

namespace {

namespace fs = std::filesystem;
using winapi::detail::Existing;
using winapi::detail::writeReplacementFile;

std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t modeOf(const fs::path& file)
{
    struct stat info {};
    ::lstat(file.c_str(), &info);
    // lstat reports a link's own mode; only the permission bits are kept.
    return info.st_mode & 07777;
}

TEST(ReplacementFile, ReplacesWholeWithItsOwnModePastWhatACrashLeft)
{
    vx7::testing::TempDir temp;
    auto file = temp.path() / "hive.json";
    auto outside = temp.path() / "outside.txt";
    std::ofstream(outside) << "untouched";
    // What an earlier process of the same id left mid-write: a link to elsewhere.
    auto stale = file;
    // This process's own pid, so the writer's temporary name is exactly this link.
    stale += "." + std::to_string(::getpid()) + ".new";
    fs::create_symlink(outside, stale);
    mode_t previous = ::umask(077);

    ASSERT_EQ(writeReplacementFile(file, "first", 0644), 0);
    EXPECT_EQ(contents(file), "first");
    // A given mode of 0644 holds even under umask 077.
    EXPECT_EQ(modeOf(file), 0644u);
    ASSERT_EQ(writeReplacementFile(file, "second"), 0);
    ::umask(previous);
    EXPECT_EQ(contents(file), "second");
    // With no mode given, umask 077 leaves 0600.
    EXPECT_EQ(modeOf(file), 0600u);
    // The outside file is unchanged, so the writer replaced the link rather than writing through
    // it.
    EXPECT_EQ(contents(outside), "untouched");
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 2);
}

TEST(ReplacementFile, KeepingAnExistingFileLetsTheFirstWriterWin)
{
    vx7::testing::TempDir temp;
    auto key = temp.path() / "key";
    ASSERT_EQ(writeReplacementFile(key, "one", 0600, Existing::keep), 0);
    // EEXIST is returned and the first content stays.
    EXPECT_EQ(writeReplacementFile(key, "two", 0600, Existing::keep), EEXIST);
    EXPECT_EQ(contents(key), "one");
    // A missing parent folder is not created; the call returns ENOENT.
    EXPECT_EQ(writeReplacementFile(temp.path() / "missing" / "key", "x"), ENOENT);
}

TEST(ReplacementFile, RemovesWhatKilledWritersLeftButNeverALiveWritersTemporary)
{
    vx7::testing::TempDir temp;
    auto file = temp.path() / "hive.json";
    pid_t killed = ::fork();
    if (killed == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(killed, 0);
    ::kill(killed, SIGKILL);
    // Reaped: a zombie still counts as a process.
    pid_t reaped = -1;
    // Retried while interrupted, so a signal cannot cut the wait short.
    while ((reaped = ::waitpid(killed, nullptr, 0)) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(reaped, killed);
    auto leftover = [&](pid_t pid) {
        auto path = file;
        path += "." + std::to_string(pid) + ".new";
        std::ofstream(path) << "half";
        return path;
    };
    auto dead = leftover(killed);
    // The test's parent is alive, so its temporary must stay.
    auto live = leftover(::getppid());
    // Same suffix but another file's name, so this file's cleanup must leave it alone.
    auto other = temp.path() / "other.json.1.new";
    std::ofstream(other) << "not this file's";

    ASSERT_EQ(writeReplacementFile(file, "whole"), 0);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
