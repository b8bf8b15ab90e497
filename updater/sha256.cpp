/*
 * Wraps a Windows BCrypt SHA-256 hash. The constructor opens the algorithm provider and makes a
 * hash object from it, add feeds bytes, finish writes the 32-byte digest, and the destructor
 * releases both handles. A failing call becomes std::system_error.
 */
#include "updater/sha256.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "winapi/bcrypt.h"
#include "winapi/errors.h"

namespace vx7::updater {

namespace {

void check(NTSTATUS status)
{
    if (status != STATUS_SUCCESS) {
        throw std::system_error(status, winapi::win32_category());
    }
}

constexpr std::size_t hashPieceSize = 65536;

} // namespace

Sha256::Sha256()
{
    BCRYPT_ALG_HANDLE provider = nullptr;
    check(BCryptOpenAlgorithmProvider(&provider, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    provider_ = provider;
    BCRYPT_HASH_HANDLE hash = nullptr;
    auto status = BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0);
    // The provider is closed here because the destructor does not run when a constructor throws.
    if (status != STATUS_SUCCESS) {
        BCryptCloseAlgorithmProvider(provider, 0);
        check(status);
    }
    hash_ = hash;
}

Sha256::~Sha256()
{
    BCryptDestroyHash(hash_);
    BCryptCloseAlgorithmProvider(provider_, 0);
}

void Sha256::add(std::span<const uint8_t> data)
{
    while (!data.empty()) {
        // BCryptHashData takes a ULONG length, so the data goes in pieces of at most 65536 bytes:
        // a 100000-byte span is hashed as 65536, then 34464.
        auto piece = std::min(data.size(), hashPieceSize);
        check(BCryptHashData(hash_, const_cast<PUCHAR>(data.data()),
                             static_cast<ULONG>(piece), 0));
        data = data.subspan(piece);
    }
}

Digest Sha256::finish()
{
    Digest digest{};
    check(BCryptFinishHash(hash_, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}

Digest sha256(std::span<const uint8_t> data, std::stop_token stop)
{
    Sha256 hash;
    while (!stop.stop_requested() && !data.empty()) {
        auto piece = std::min(data.size(), hashPieceSize);
        hash.add(data.first(piece));
        data = data.subspan(piece);
    }
    if (!data.empty()) {
        throw std::runtime_error("Operation cancelled");
    }
    return hash.finish();
}

} // namespace vx7::updater
