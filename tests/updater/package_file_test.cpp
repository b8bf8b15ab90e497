/*
 * Tests that a PackageFile replaces any leftover download in its folder, keeps its own file open
 * without a name in the folder and readable by its owner only, and reads back what was written.
 * The open file's mode is found through this process's descriptors, since the file has no name to
 * stat.
 */
#include "updater/package_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vx7::updater::PackageFile;
using vx7::updater::Version;

// The mode of the open file that was made under that name, found among this process's descriptors.
std::optional<fs::perms> openFileMode(const fs::path& name)
{
    // Each entry links to an open file; the target of a file whose name was removed ends with "
    // (deleted)".
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = fs::read_symlink(entry.path(), error).string();
        struct stat info {};
        // stat follows the descriptor's link to the open file; 07777 keeps the permission bits and
        // the setuid, setgid and sticky bits.
        if (target == name.string() + " (deleted)" && ::stat(entry.path().c_str(), &info) == 0) {
            return static_cast<fs::perms>(info.st_mode & 07777);
        }
    }
    return std::nullopt;
}

TEST(PackageFile, IsTheOwnersOnlyAndLeavesNothingInTheFolder)
{
    vx7::testing::TempDir temp;
    auto updates = temp.path() / "updates";
    // What a process killed between making and removing its file left.
    vx7::testing::writeFileText(updates / ".1.2.3.4.download", "left");
    {
        PackageFile package(updates, Version("1.2.3.4"));
        // The leftover is gone, and the new file has no name in the folder.
        EXPECT_TRUE(fs::is_empty(updates));
        EXPECT_EQ(openFileMode(updates / ".1.2.3.4.download"), fs::perms(0600));
        std::string text(200000, 'p');
        package.write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        EXPECT_EQ(package.size(), text.size());
        std::string back;
        auto reader = package.reader();
        // The reader yields successive pieces; an empty piece ends the data.
        for (auto piece = reader(); !piece.empty(); piece = reader()) {
            back.append(piece.begin(), piece.end());
        }
        EXPECT_EQ(back, text);
    }
    // Once the package is destroyed, no descriptor for its file is still open.
    EXPECT_FALSE(openFileMode(updates / ".1.2.3.4.download").has_value());
    EXPECT_TRUE(fs::is_empty(updates));
}

} // namespace
