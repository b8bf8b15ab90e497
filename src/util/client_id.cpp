#include "src/util/client_id.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

namespace vx7::util {

namespace {

std::string openSslError(std::string_view what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    return std::string(what) + ": " + text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

ClientId::ClientId(ClientIdStore& store) : store_(&store)
{
    if (!readClientIdFromPlatform()) {
        generateNewClientId();
        storeClientIdOnPlatform();
    }
}

bool ClientId::readClientIdFromPlatform()
{
    auto stored = store_->getSettingsValue(clientIdSetting);
    if (!stored) {
        return false;
    }
    try {
        auto plain = store_->unprotectString(*stored);
        if (plain.size() != id_.size()) {
            SPDLOG_ERROR("Client id has wrong size");
            return false;
        }
        std::copy(plain.begin(), plain.end(), id_.begin());
        return true;
    } catch (const std::exception& e) {
        SPDLOG_ERROR("{}", e.what());
        return false;
    }
}

void ClientId::generateNewClientId()
{
    SPDLOG_INFO("Generating new client id");
    try {
        id_ = generateRandomBytes();
    } catch (const std::exception& e) {
        SPDLOG_ERROR("Failed generating client id with error: {}", e.what());
    }
}

void ClientId::storeClientIdOnPlatform()
{
    // An all-zero id would be shared by every installation whose random source failed: keep it
    // in memory only, so that the next start draws again.
    if (std::all_of(id_.begin(), id_.end(), [](uint8_t b) { return b == 0; })) {
        return;
    }
    store_->setProtectedSettingsValue(clientIdSetting,
                                     std::string_view(reinterpret_cast<const char*>(id_.data()), id_.size()));
}

std::array<uint8_t, 16> ClientId::generateRandomBytes()
{
    std::array<uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error(openSslError("The random source failed"));
    }
    return bytes;
}

std::array<uint8_t, 32> ClientId::encryptedClientId() const
{
    auto iv = generateRandomBytes();
    return encryptClientId(id_, clientIdKey(*store_), iv);
}

std::array<uint8_t, 16> clientIdKey(ClientIdStore& store)
{
    auto configured = store.getSettingsValue(clientIdKeySetting);
    if (!configured) {
        return defaultClientIdKey;
    }
    std::array<uint8_t, 16> key{};
    bool valid = configured->size() == 2 * key.size();
    for (std::size_t i = 0; valid && i < key.size(); ++i) {
        int high = hexDigit((*configured)[2 * i]);
        int low = hexDigit((*configured)[2 * i + 1]);
        valid = high >= 0 && low >= 0;
        key[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (!valid) {
        throw std::runtime_error(std::string("The setting ") + std::string(clientIdKeySetting)
                                 + " is not 32 hexadecimal digits");
    }
    return key;
}

std::array<uint8_t, 32> encryptClientId(std::span<const uint8_t, 16> id, std::span<const uint8_t, 16> key,
                                        std::span<const uint8_t, 16> iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    std::array<uint8_t, 32> out{};
    int written = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1
        || EVP_EncryptUpdate(context.get(), out.data(), &written, id.data(), static_cast<int>(id.size())) != 1
        || written != 16) {
        throw std::runtime_error(openSslError("Encrypting the client id failed"));
    }
    std::copy(iv.begin(), iv.end(), out.begin() + 16);
    return out;
}

} // namespace vx7::util
