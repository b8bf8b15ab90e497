#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "winapi/files.h"
#include "winapi/handles.h"

namespace {

namespace fs = std::filesystem;

std::u16string widePath(const fs::path& path)
{
    auto text = path.string();
    return {text.begin(), text.end()};
}

TEST(Files, AFileOpenWithoutSharingCannotBeDeleted)
{
    vx7::testing::TempDir temp;
    auto path = widePath(temp.path() / "held.txt");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);

    // A second writer and a deletion meet the first one's lock.
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(fs::file_size(temp.path() / "held.txt"), 3u);

    ASSERT_TRUE(CloseHandle(file));
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, TheTemporaryFolderIsTheUsersOwnUnlessTmpdirNamesAnother)
{
    // As a real start, without the test root: a folder that no other user can take names in.
    vx7::testing::TempDir runtime;
    const struct {
        const char* tmpdir;
        std::string folder;
    } cases[] = {
        {"", (runtime.path() / "vx7-winapi" / "temp").string() + "/"},
        {"/var/tmp", "/var/tmp/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        vx7::testing::ChildProcess helper(WINAPI_HELPER, {"temp-path"},
                                          {{"XDG_RUNTIME_DIR", runtime.path().string()}, {"TMPDIR", c.tmpdir}});
        EXPECT_EQ(helper.readLine(), c.folder);
    }
    struct stat status {};
    ASSERT_EQ(::stat((runtime.path() / "vx7-winapi" / "temp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(Files, CreatingOverALinkFailsWhenLinksAreNotFollowed)
{
    vx7::testing::TempDir temp;
    std::ofstream(temp.path() / "target.txt") << "keep";
    fs::create_symlink(temp.path() / "target.txt", temp.path() / "link.txt");
    auto link = widePath(temp.path() / "link.txt");
    EXPECT_EQ(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Deleting a link removes the link, not what it points to.
    EXPECT_TRUE(DeleteFileW(link.c_str()));
    EXPECT_TRUE(fs::exists(temp.path() / "target.txt"));
    EXPECT_FALSE(DeleteFileW(widePath(temp.path()).c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

} // namespace
