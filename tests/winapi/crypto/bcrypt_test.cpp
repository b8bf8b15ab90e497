#include "winapi/bcrypt.h"

#include <gtest/gtest.h>

namespace {

TEST(BCrypt, KnowsOnlySha256AndChecksItsArguments)
{
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, u"MD5", nullptr, 0), STATUS_NOT_FOUND);
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, u"SHA256", nullptr, 0), STATUS_SUCCESS);
    BCRYPT_HASH_HANDLE hash = nullptr;
    ASSERT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
    UCHAR digest[32] = {};
    EXPECT_EQ(BCryptFinishHash(hash, digest, 20, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptFinishHash(hash, digest, 32, 0), STATUS_SUCCESS);
    EXPECT_EQ(digest[0], 0xe3);
    EXPECT_EQ(BCryptHashData(hash, digest, 1, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
}

} // namespace
