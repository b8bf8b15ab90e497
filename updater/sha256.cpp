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

struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Provider()
    {
        if (handle != nullptr) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
};

struct Hash {
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash()
    {
        if (handle != nullptr) {
            BCryptDestroyHash(handle);
        }
    }
};

} // namespace

Digest sha256(std::span<const uint8_t> data, std::stop_token stop)
{
    Provider provider;
    check(BCryptOpenAlgorithmProvider(&provider.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0));
    Hash hash;
    check(BCryptCreateHash(provider.handle, &hash.handle, nullptr, 0, nullptr, 0, 0));
    while (!stop.stop_requested() && !data.empty()) {
        auto chunk = std::min<std::size_t>(data.size(), 65536);
        check(BCryptHashData(hash.handle, const_cast<PUCHAR>(data.data()), static_cast<ULONG>(chunk), 0));
        data = data.subspan(chunk);
    }
    if (!data.empty()) {
        throw std::runtime_error("Operation cancelled");
    }
    Digest digest{};
    check(BCryptFinishHash(hash.handle, digest.data(), static_cast<ULONG>(digest.size()), 0));
    return digest;
}

} // namespace vx7::updater
