/*
 * Tests ClientId. On construction it reads a protected, base64-encoded id from the fake platform's
 * clientId setting, or it draws a new 16-byte id from OpenSSL's random source and stores that in
 * protected form. encryptedClientId returns 32 bytes: the id encrypted as one AES-128-CBC block
 * without padding, followed by a fresh IV, under defaultClientIdKey or a hex key from the
 * clientIdKey setting. The helpers parse hex into blocks, decrypt that 32-byte form, plant
 * protected text in settings, and copy an id into a comparable block. LogCapture records the lines
 * each start logs.
 */
#include "src/util/client_id.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "src/util/base64.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace {

using vx7::testing::LogCapture;
using vx7::testing::ScopedFakePlatform;
using vx7::util::ClientId;
using Block = std::array<uint8_t, 16>;

Block hexBlock(std::string_view hex)
{
    // Expects exactly 32 hex digits, read two per byte in order.
    Block out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    }
    return out;
}

Block decrypt(std::span<const uint8_t, 32> encrypted, const Block& key)
{
    // The first 16 bytes are the ciphertext and the last 16 the IV. Padding is off because the id
    // fills the block exactly, so only the sum of the two counts is checked.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    Block out{};
    int written = 0;
    EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), encrypted.data() + 16);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_DecryptUpdate(context.get(), out.data(), &written, encrypted.data(), 16);
    int last = 0;
    EVP_DecryptFinal_ex(context.get(), out.data() + written, &last);
    EXPECT_EQ(written + last, 16);
    return out;
}

std::string storedProtected(ScopedFakePlatform& platform, std::string_view plain)
{
    // Produces the same shape ClientId looks for in settings, protected and then base64-encoded,
    // so a test can plant a value of any length.
    auto bytes = platform->protectData(std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    return vx7::util::base64Encode(bytes);
}

Block idOf(const ClientId& id)
{
    // Copies the id into a fixed block so ids can be compared and printed by the test macros.
    Block out{};
    std::copy(id.getClientId().begin(), id.getClientId().end(), out.begin());
    return out;
}

TEST(ClientId, FirstStartDrawsAndStoresAnIdThatTheNextStartReadsBackSilently)
{
    ScopedFakePlatform platform;
    Block first{};
    {
        LogCapture log;
        ClientId id(vx7::platform::clientIdStore());
        first = idOf(id);
        // Only a first start logs, and it logs just this one line.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"info: Generating new client id"});
    }
    EXPECT_NE(first, Block{});
    ASSERT_TRUE(platform->settings().contains("clientId"));
    // Stored protected, never in the clear.
    EXPECT_EQ(platform->settings().at("clientId").find(std::string(first.begin(), first.end())), std::string::npos);

    LogCapture log;
    // A second start on the same platform reads the stored value back, logs nothing and yields the
    // same bytes.
    ClientId again(vx7::platform::clientIdStore());
    EXPECT_EQ(idOf(again), first);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ClientId, AStoredValueOfTheWrongSizeOrThatCannotBeUnprotectedIsReplaced)
{
    struct Case {
        std::string name;
        std::function<std::string(ScopedFakePlatform&)> stored;
        std::string logLine;
    };
    // Two protected values one byte either side of 16, and base64 of bytes that the platform never
    // protected.
    std::vector<Case> cases = {
        {"15 bytes", [](auto& p) { return storedProtected(p, std::string(15, 'a')); },
         "error: Client id has wrong size"},
        {"17 bytes", [](auto& p) { return storedProtected(p, std::string(17, 'a')); },
         "error: Client id has wrong size"},
        {"foreign data", [](auto&) { return vx7::util::base64Encode(std::vector<uint8_t>(24, 7)); },
         "error: The data is not protected for this user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFakePlatform platform;
        auto stored = c.stored(platform);
        platform->setSettingsValue("clientId", stored);
        LogCapture log;
        ClientId id(vx7::platform::clientIdStore());
        // Each bad value is reported and then replaced by a freshly drawn id, which a later start
        // reads back unchanged.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{c.logLine, "info: Generating new client id"}));
        EXPECT_NE(platform->settings().at("clientId"), stored);
        EXPECT_EQ(idOf(ClientId(vx7::platform::clientIdStore())), idOf(id));
    }
}

TEST(ClientId, EncryptedFormIsOneAesBlockFollowedByItsFreshIv)
{
    ScopedFakePlatform platform;
    ClientId id(vx7::platform::clientIdStore());
    auto first = id.encryptedClientId();
    auto second = id.encryptedClientId();
    // Only the trailing IV halves are compared: each call draws a new IV, yet both forms decrypt
    // to the same id.
    EXPECT_FALSE(std::equal(first.begin() + 16, first.end(), second.begin() + 16));
    EXPECT_EQ(decrypt(first, vx7::util::defaultClientIdKey), idOf(id));
    EXPECT_EQ(decrypt(second, vx7::util::defaultClientIdKey), idOf(id));
}

TEST(ClientId, EncryptionMatchesTheAesStandardTestVector)
{
    // FIPS-197 appendix C.1: AES-128 of 00112233...ff under 00010203...0f. One CBC block
    // encrypts the id XOR the IV, so this id and IV give the same plaintext block.
    auto key = hexBlock("000102030405060708090a0b0c0d0e0f");
    auto iv = hexBlock("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    auto plain = hexBlock("00112233445566778899aabbccddeeff");
    Block id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        // XOR with the IV cancels the XOR that CBC applies before the cipher, so the cipher sees
        // the plaintext block. For byte 0, 0x00 ^ 0xf0 = 0xf0 here, and CBC then gives 0xf0 ^ 0xf0
        // = 0x00.
        id[i] = plain[i] ^ iv[i];
    }
    auto encrypted = vx7::util::encryptClientId(id, key, iv);
    auto expected = hexBlock("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), encrypted.begin()));
    // The output is the ciphertext block followed by the IV exactly as it was passed in.
    EXPECT_TRUE(std::equal(iv.begin(), iv.end(), encrypted.begin() + 16));
}

TEST(ClientId, TheKeySettingReplacesTheDefaultKeyAndAMalformedOneIsRefused)
{
    ScopedFakePlatform platform;
    ClientId id(vx7::platform::clientIdStore());
    // The setting is set after construction and still used, and upper-case hex digits are
    // accepted.
    platform->setSettingsValue("clientIdKey", "000102030405060708090A0B0C0D0E0F");
    EXPECT_EQ(decrypt(id.encryptedClientId(), hexBlock("000102030405060708090a0b0c0d0e0f")), idOf(id));

    // A key that is too short, has a non-hex digit or is one byte too long makes encryptedClientId
    // throw instead of falling back to the default key.
    for (std::string bad : {"0001", "000102030405060708090a0b0c0d0e0g", "000102030405060708090a0b0c0d0e0f00"}) {
        platform->setSettingsValue("clientIdKey", bad);
        EXPECT_THROW((void)id.encryptedClientId(), std::runtime_error) << bad;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
// Makes OpenSSL's random source fail for the scope.
class FailingRandomSource {
public:
    // Saves the current method and installs the failing one; the destructor restores the saved
    // one, so draws outside this scope work again.
    FailingRandomSource() : previous_(RAND_get_rand_method()) { RAND_set_rand_method(&failing_); }
    ~FailingRandomSource() { RAND_set_rand_method(previous_); }

private:
    static int fail(unsigned char*, int) { return 0; }
    static int status() { return 0; }
    // Fields follow RAND_METHOD order: seed, bytes, cleanup, add, pseudorand, status. Bytes and
    // pseudorand both fail, and status reports not ready.
    RAND_METHOD failing_{nullptr, &fail, nullptr, nullptr, &fail, &status};
    const RAND_METHOD* previous_;
};
#pragma GCC diagnostic pop

TEST(ClientId, AFailingRandomSourceLeavesAZeroIdThatIsNeverStored)
{
    ScopedFakePlatform platform;
    LogCapture log;
    {
        FailingRandomSource failing;
        ClientId id(vx7::platform::clientIdStore());
        EXPECT_EQ(idOf(id), Block{});
        // Without a drawn id the encrypted form is refused.
        EXPECT_THROW((void)id.encryptedClientId(), std::runtime_error);
    }
    ASSERT_EQ(log.lines().size(), 2u);
    // The second line starts with this fixed text, and further detail may follow it.
    EXPECT_EQ(log.lines()[1].rfind("error: Failed generating client id with error: The random source failed", 0), 0u);
    EXPECT_FALSE(platform->settings().contains("clientId"));

    // Nothing was stored, so the next start, with working randomness, draws and stores a new id.
    ClientId next(vx7::platform::clientIdStore());
    EXPECT_NE(idOf(next), Block{});
    EXPECT_TRUE(platform->settings().contains("clientId"));
}

} // namespace
