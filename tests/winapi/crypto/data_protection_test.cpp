#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "winapi/data_protection.h"
#include "winapi/locations.h"
#include "winapi/testing/environment.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    BOOL ok;
    DWORD error;
    std::vector<uint8_t> bytes;
};

Result run(bool protect, std::vector<uint8_t> input)
{
    DATA_BLOB in{static_cast<DWORD>(input.size()), input.data()};
    DATA_BLOB out{};
    BOOL ok = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                      : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    Result result{ok, ok ? ERROR_SUCCESS : GetLastError(), {}};
    if (ok) {
        result.bytes.assign(out.pbData, out.pbData + out.cbData);
        LocalFree(out.pbData);
    }
    return result;
}

class DataProtection : public ::testing::Test {
protected:
    vx7::testing::TempDir temp_;
    winapi::testing::ScopedWinapiRoot root_{temp_.path() / "first-user"};
};

TEST_F(DataProtection, ProtectedBytesComeBackOnlyUnchanged)
{
    const std::vector<uint8_t> secret{'p', 'a', 's', 's', 0, 0xFF};
    auto first = run(true, secret);
    auto second = run(true, secret);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.bytes, second.bytes); // a fresh nonce every time
    EXPECT_EQ(run(false, first.bytes).bytes, secret);
    EXPECT_EQ(run(false, run(true, {}).bytes).bytes, std::vector<uint8_t>{});

    auto key = winapi::locations::userStateFolder() / "protect.key";
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(fs::status(key).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    for (std::size_t i : {std::size_t(0), std::size_t(5), first.bytes.size() - 1}) {
        auto damaged = first.bytes;
        damaged[i] ^= 1;
        auto result = run(false, damaged);
        EXPECT_FALSE(result.ok) << i;
        EXPECT_EQ(result.error, ERROR_INVALID_DATA);
    }
    EXPECT_FALSE(run(false, std::vector<uint8_t>(first.bytes.begin(), first.bytes.begin() + 20)).ok);
}

TEST_F(DataProtection, AnotherUsersDataIsRefused)
{
    auto mine = run(true, {1, 2, 3});
    winapi::testing::ScopedWinapiRoot otherUser(temp_.path() / "second-user");
    auto result = run(false, mine.bytes);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, ERROR_INVALID_DATA);
}

TEST_F(DataProtection, AKeyFileThatOthersCanReadIsNotUsed)
{
    auto protectedBytes = run(true, {1, 2, 3});
    auto key = winapi::locations::userStateFolder() / "protect.key";
    fs::permissions(key, fs::perms(0644));
    EXPECT_FALSE(run(false, protectedBytes.bytes).ok);
    fs::permissions(key, fs::perms(0600));
    EXPECT_TRUE(run(false, protectedBytes.bytes).ok);
}

TEST_F(DataProtection, ADamagedKeyFileIsKeptAsideAndANewKeyTakesItsPlace)
{
    auto old = run(true, {1, 2, 3});
    auto key = winapi::locations::userStateFolder() / "protect.key";
    for (std::size_t size : {std::size_t(0), std::size_t(31), std::size_t(33)}) {
        SCOPED_TRACE(size);
        auto bytes = std::string(size, 'k');
        { std::ofstream(key, std::ios::binary | std::ios::trunc) << bytes; }
        // What the damaged key protected can no longer be read, as with no key at all.
        EXPECT_FALSE(run(false, old.bytes).ok);
        ::testing::internal::CaptureStderr();
        auto fresh = run(true, {4, 5});
        auto said = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(fresh.ok);
        EXPECT_EQ(run(false, fresh.bytes).bytes, (std::vector<uint8_t>{4, 5}));
        EXPECT_EQ(fs::file_size(key), 32u);
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(key.parent_path())) {
            if (entry.path().filename().string().starts_with("protect.key.damaged-")) {
                kept.push_back(entry.path());
            }
        }
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(fs::file_size(kept[0]), size);
        EXPECT_NE(said.find("data-protection key " + key.string() + " was damaged"), std::string::npos) << said;
        EXPECT_NE(said.find("kept as " + kept[0].string()), std::string::npos) << said;
        fs::remove(kept[0]);
    }
}

} // namespace
