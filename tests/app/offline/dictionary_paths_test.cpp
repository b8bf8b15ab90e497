/*
 * Checks the offline dictionary path helpers against a fake platform's data directory: where the
 * dictionaries folder, each dictionary's folder and each revision file land, and which ids are
 * accepted. The paths are only computed and nothing is created on disk. An id that is not a plain
 * folder name makes the path helpers throw std::invalid_argument.
 */
#include "src/app/offline/dictionary_paths.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "src/platform/platform.h"
#include "tests/support/fake_platform.h"

namespace {

using namespace vx7::app::offline;

TEST(DictionaryPaths, LayoutBelowTheDataDirectory)
{
    vx7::testing::ScopedFakePlatform platform;
    const auto data = vx7::platform::dataDirectory();
    EXPECT_EQ(offlineDictionariesDirectory(), data / "offline" / "dictionaries");
    EXPECT_EQ(dictionaryDirectory("abc"), data / "offline" / "dictionaries" / "abc");
    // The revision goes into the file name as written, sign included: 12 gives 12.dat, 0 gives
    // 0.dat and -3 gives -3.dat.
    EXPECT_EQ(dictionaryFilePath("abc", 12), data / "offline" / "dictionaries" / "abc" / "12.dat");
    EXPECT_EQ(dictionaryFilePath("abc", 7).filename(), "7.dat");
    EXPECT_EQ(dictionaryFilePath("abc", 0).filename(), "0.dat");
    EXPECT_EQ(dictionaryFilePath("abc", -3).filename(), "-3.dat");
    // Pure computations: nothing is created.
    EXPECT_FALSE(std::filesystem::exists(dictionaryDirectory("abc")));
}

TEST(DictionaryPaths, OnlyPlainFolderNamesAreDictionaryIds)
{
    vx7::testing::ScopedFakePlatform platform;
    for (const std::string& id : {std::string("demo-da"), std::string("abc_123"), std::string("\xC3\x86" "ble"),
                                  std::string(255, 'x')}) {
        EXPECT_TRUE(isPlainDictionaryId(id)) << id;
        EXPECT_NO_THROW(dictionaryFilePath(id, 1)) << id;
    }
    // Rejected ids are the empty string, dot names, either kind of path separator, a dot inside
    // the name as in abc.old, newline and NUL bytes, and 256 characters, one more than the 255
    // accepted above.
    for (const std::string& id : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("a\\b"), std::string("abc.old"), std::string("../x"), std::string("/etc"),
                                 std::string("a\nb"), std::string("a\0b", 3), std::string(256, 'x')}) {
        EXPECT_FALSE(isPlainDictionaryId(id)) << id;
        EXPECT_THROW(dictionaryDirectory(id), std::invalid_argument) << id;
        EXPECT_THROW(dictionaryFilePath(id, 1), std::invalid_argument) << id;
    }
    // The message is the fixed text, one space, then the id exactly as given.
    try {
        dictionaryFilePath("..", 1);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid dictionary id ..");
    }
}

} // namespace
