/*
 * Tests an AtomicFile that writes into a temporary path and replaces its target only on commit,
 * and writeFileAtomically, which does the same in one call, throws std::system_error on failure
 * and leaves a file alone when nothing about it would change. The helpers read a file back as raw
 * bytes, view text as bytes, and count a folder's entries, so each test can check that no
 * temporary file is left behind. The last test checks that writeJsonFile writes sorted keys with
 * CRLF line ends and that readJsonFile throws for a missing file.
 */
#include "src/util/atomic_file.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "src/util/json_file.h"
#include "tests/support/temp_dir.h"

namespace {

using vx7::util::AtomicFile;

std::string fileText(const std::filesystem::path& path)
{
    // Binary mode keeps CRLF and every other byte exactly as stored, which the JSON test depends
    // on.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::span<const uint8_t> byteSpan(std::string_view text)
{
    // Views the characters as unsigned bytes without copying, so the span is valid only while the
    // text is; the string literals passed here last for the whole program.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::size_t entryCount(const std::filesystem::path& folder)
{
    // Counts only the entries directly in the folder, not below it. A count equal to the expected
    // files proves no temporary file remains.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFile, ReplacesTheTargetOnlyWhenCommitted)
{
    vx7::testing::TempDir dir;
    // Neither a nor b exists yet, so this first write also shows that missing parent folders are
    // created.
    auto target = dir.path() / "a" / "b" / "file.dat";
    vx7::util::writeFileAtomically(target, byteSpan("old"));
    EXPECT_EQ(fileText(target), "old");
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(byteSpan("new")));
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.close());
        // After close the bytes sit only in the temporary path, and the target still holds the old
        // text.
        EXPECT_EQ(fileText(file.temporaryPath()), "new");
        EXPECT_EQ(fileText(target), "old");
        // Dropped without a commit.
    }
    EXPECT_EQ(fileText(target), "old");
    // One entry means the temporary file was deleted when the uncommitted object went out of
    // scope.
    EXPECT_EQ(entryCount(target.parent_path()), 1u);

    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write(byteSpan("new")));
    // commit is called without flush or close, yet the target ends with the new bytes and the
    // folder still has a single entry.
    file.commit();
    EXPECT_EQ(fileText(target), "new");
    EXPECT_EQ(entryCount(target.parent_path()), 1u);
}

TEST(AtomicFile, ReportsFailuresAndLeavesNothingBehind)
{
    vx7::testing::TempDir dir;
    // A regular file named plain makes any path beneath it impossible to create, so open fails
    // with errno set and the one-call writer throws.
    std::ofstream(dir.path() / "plain") << "x";
    AtomicFile blocked(dir.path() / "plain" / "file.dat");
    EXPECT_FALSE(blocked.open());
    EXPECT_NE(errno, 0);
    EXPECT_THROW(vx7::util::writeFileAtomically(dir.path() / "plain" / "file.dat", byteSpan("x")), std::system_error);

    AtomicFile empty(dir.path() / "empty.dat");
    ASSERT_TRUE(empty.open());
    // Writing zero bytes is reported as a failure. The folder then holds two entries: plain and
    // the file made by open.
    EXPECT_FALSE(empty.write({}));
    EXPECT_EQ(entryCount(dir.path()), 2u);
}

ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat status {};
    // lstat reads the path itself, not what a symlink points to; 0 stands for a path that cannot
    // be read.
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A file that already holds the bytes as a rewrite would leave it is not rewritten; any other is.
TEST(AtomicFile, RewritesOnlyWhatWouldChange)
{
    vx7::testing::TempDir dir;
    const auto target = dir.path() / "list.json";
    const auto write = [&](std::string_view text) { vx7::util::writeFileAtomically(target, byteSpan(text)); };
    // A changed inode shows that a new file was put at the target rather than the old one being
    // left in place.
    const auto rewritten = [&](std::string_view text) {
        const ino_t before = inodeOf(target);
        write(text);
        return inodeOf(target) != before;
    };
    write("same");
    // Identical bytes keep the old inode, while a changed byte or a shorter text each put a new
    // file in place.
    EXPECT_FALSE(rewritten("same"));
    EXPECT_TRUE(rewritten("samf"));
    EXPECT_TRUE(rewritten("sam"));
    EXPECT_EQ(fileText(target), "sam");

    // Readable by others: the rewrite makes it the writer's alone again.
    std::filesystem::permissions(target, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    // The bytes match, but the added read permission makes the file differ from what a rewrite
    // leaves, so it is replaced and others lose read access.
    EXPECT_TRUE(rewritten("sam"));
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);

    // Under a second name, or a link to a file elsewhere: the target becomes a file of its own.
    std::filesystem::create_hard_link(target, dir.path() / "second");
    // With a second hard link the file is shared, so even identical bytes put a new file at the
    // target while second keeps the old one.
    EXPECT_TRUE(rewritten("sam"));
    std::filesystem::remove(target);
    // The target is now a symlink to second. The write replaces the link with a regular file
    // instead of writing through it, so the folder holds just the two files.
    std::filesystem::create_symlink(dir.path() / "second", target);
    write("sam");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(fileText(target), "sam");
    EXPECT_EQ(entryCount(dir.path()), 2u);

    // A pipe in its place, which nobody writes to, is replaced without waiting for a writer.
    std::filesystem::remove(target);
    // Opening a FIFO for reading blocks until a writer appears, so this write must finish without
    // opening the pipe that way and must leave a regular file.
    ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
    write("sam");
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(fileText(target), "sam");
}

TEST(JsonFile, WritesCrLfAndReadsTheFirstValue)
{
    vx7::testing::TempDir dir;
    auto path = dir.path() / "offline" / "x.json";
    // Keys come out sorted and indented by two spaces, each line ends in CRLF, æ stays raw UTF-8,
    // and the newline inside the string stays escaped.
    vx7::util::writeJsonFile(path, nlohmann::json{{"b", "line\nbreak"}, {"a", "æ"}});
    EXPECT_EQ(fileText(path), "{\r\n  \"a\": \"æ\",\r\n  \"b\": \"line\\nbreak\"\r\n}");
    EXPECT_EQ(vx7::util::readJsonFile(path)["b"], "line\nbreak");
    // A missing file is a std::system_error, not a parse error.
    EXPECT_THROW(vx7::util::readJsonFile(dir.path() / "missing.json"), std::system_error);
}

} // namespace
