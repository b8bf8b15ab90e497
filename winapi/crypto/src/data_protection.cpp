#include "winapi/data_protection.h"

#include <array>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "winapi/locations.h"
#include "winapi/src/bounded_lock.h"
#include "winapi/src/damaged_file.h"
#include "winapi/src/descriptor.h"
#include "winapi/src/replacement_file.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t formatVersion = 1;
constexpr std::size_t keySize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;
constexpr std::string_view associatedLabel = "vx7-protect-v1";

using Key = std::array<uint8_t, keySize>;

struct CipherContext {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context{EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free};
    EVP_CIPHER_CTX* get() const { return context.get(); }
};

fs::path keyPath()
{
    auto folder = winapi::locations::userStateFolder();
    return folder.empty() ? fs::path() : folder / "protect.key";
}

bool readExact(int fd, uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        auto count = ::read(fd, data + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    uint8_t extra;
    return ::read(fd, &extra, 1) == 0;
}

// The user's key, or nothing when there is none (or it is unusable). A key file that others can
// read is not trusted.
std::optional<Key> loadKey(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    Key key{};
    bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid()
                  && (status.st_mode & 077) == 0 && readExact(fd, key.data(), key.size());
    ::close(fd);
    if (!usable) {
        return std::nullopt;
    }
    return key;
}

// A key file of this user that does not hold a key (cut short, say) can never become usable:
// it is kept aside so that a new key can take its place. The check and the move happen under a
// lock on that very file, so that a key that another process has just put in its place is never
// moved.
void keepDamagedKey(const fs::path& path)
{
    winapi::detail::Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        return;
    }
    // Only this user's processes can hold it, and only for a moment.
    if (winapi::detail::lockWithin(fd.get(), LOCK_EX, std::chrono::seconds(5)) != ERROR_SUCCESS) {
        return;
    }
    struct stat opened {};
    struct stat named {};
    bool damaged = ::fstat(fd.get(), &opened) == 0 && ::lstat(path.c_str(), &named) == 0
                   && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev && S_ISREG(opened.st_mode)
                   && opened.st_uid == geteuid() && (opened.st_mode & 077) == 0
                   && opened.st_size != static_cast<off_t>(keySize);
    if (damaged) {
        winapi::detail::keepDamagedFile(path, "data-protection key");
    }
}

// Makes the key on first use. It is written in full to a private file that is then linked into
// place, so a key that another process made first wins and is never overwritten.
std::optional<Key> loadOrCreateKey()
{
    auto path = keyPath();
    if (path.empty()) {
        return std::nullopt;
    }
    if (auto key = loadKey(path)) {
        return key;
    }
    keepDamagedKey(path);
    if (winapi::locations::ensureFolder(path.parent_path(), fs::perms::owner_all, true)) {
        return std::nullopt;
    }
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        return std::nullopt;
    }
    // The first process to store a key wins; every other one reads that key.
    std::string_view bytes(reinterpret_cast<const char*>(key.data()), key.size());
    if (winapi::detail::writeReplacementFile(path, bytes, 0600, winapi::detail::Existing::keep) == 0) {
        return key;
    }
    return loadKey(path);
}

std::vector<uint8_t> associatedData(const DATA_BLOB* entropy)
{
    // Sized once and copied into: g++ 12 at -O3 misreads the growing insert as out of bounds.
    const std::size_t extra = entropy != nullptr ? entropy->cbData : 0;
    std::vector<uint8_t> data(associatedLabel.size() + extra);
    std::memcpy(data.data(), associatedLabel.data(), associatedLabel.size());
    if (extra > 0) {
        std::memcpy(data.data() + associatedLabel.size(), entropy->pbData, extra);
    }
    return data;
}

bool validBlob(const DATA_BLOB* blob)
{
    return blob != nullptr && (blob->cbData == 0 || blob->pbData != nullptr);
}

BOOL deliver(const std::vector<uint8_t>& bytes, DATA_BLOB* out)
{
    auto* copy = static_cast<BYTE*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (copy == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!bytes.empty()) {
        std::memcpy(copy, bytes.data(), bytes.size());
    }
    out->cbData = static_cast<DWORD>(bytes.size());
    out->pbData = copy;
    return TRUE;
}

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

} // namespace

// Output: version byte, nonce, ciphertext, tag.
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR /*description*/, DATA_BLOB* optionalEntropy, PVOID /*reserved*/,
                      CRYPTPROTECT_PROMPTSTRUCT* /*prompt*/, DWORD /*flags*/, DATA_BLOB* dataOut)
{
    if (!validBlob(dataIn) || dataOut == nullptr || (optionalEntropy != nullptr && !validBlob(optionalEntropy))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    auto key = loadOrCreateKey();
    if (!key) {
        return fail(ERROR_ACCESS_DENIED);
    }
    std::vector<uint8_t> out(1 + nonceSize + dataIn->cbData + tagSize);
    out[0] = formatVersion;
    uint8_t* nonce = out.data() + 1;
    uint8_t* cipherText = nonce + nonceSize;
    uint8_t* tag = cipherText + dataIn->cbData;
    auto aad = associatedData(optionalEntropy);
    CipherContext context;
    int length = 0;
    bool ok = context.get() != nullptr && RAND_bytes(nonce, nonceSize) == 1
              && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1
              && EVP_EncryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1
              && EVP_EncryptUpdate(context.get(), cipherText, &length, dataIn->pbData,
                                   static_cast<int>(dataIn->cbData)) == 1
              && EVP_EncryptFinal_ex(context.get(), cipherText + length, &length) == 1
              && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    if (!ok) {
        return fail(ERROR_INVALID_FUNCTION);
    }
    return deliver(out, dataOut);
}

BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, PVOID /*reserved*/,
                        CRYPTPROTECT_PROMPTSTRUCT* /*prompt*/, DWORD /*flags*/, DATA_BLOB* dataOut)
{
    if (description != nullptr) {
        *description = nullptr;
    }
    if (!validBlob(dataIn) || dataOut == nullptr || (optionalEntropy != nullptr && !validBlob(optionalEntropy))) {
        return fail(ERROR_INVALID_PARAMETER);
    }
    if (dataIn->cbData < 1 + nonceSize + tagSize || dataIn->pbData[0] != formatVersion) {
        return fail(ERROR_INVALID_DATA);
    }
    auto path = keyPath();
    auto key = path.empty() ? std::nullopt : loadKey(path);
    if (!key) {
        return fail(ERROR_INVALID_DATA);
    }
    const uint8_t* nonce = dataIn->pbData + 1;
    const uint8_t* cipherText = nonce + nonceSize;
    auto textSize = dataIn->cbData - 1 - nonceSize - tagSize;
    std::array<uint8_t, tagSize> tag{};
    std::memcpy(tag.data(), cipherText + textSize, tagSize);
    std::vector<uint8_t> plain(textSize);
    auto aad = associatedData(optionalEntropy);
    CipherContext context;
    int length = 0;
    bool ok = context.get() != nullptr
              && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) == 1
              && EVP_DecryptUpdate(context.get(), nullptr, &length, aad.data(), static_cast<int>(aad.size())) == 1
              && EVP_DecryptUpdate(context.get(), plain.data(), &length, cipherText, static_cast<int>(textSize)) == 1
              && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
              && EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) == 1;
    if (!ok) {
        return fail(ERROR_INVALID_DATA);
    }
    return deliver(plain, dataOut);
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
