#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vx7::util {

// Where the id is kept: the user's settings, the id protected for the user. The platform
// provides it.
class ClientIdStore {
public:
    virtual ~ClientIdStore() = default;
    virtual std::optional<std::string> getSettingsValue(std::string_view key) = 0;
    // Throws when the text cannot be unprotected.
    virtual std::string unprotectString(std::string_view text) = 0;
    virtual void setProtectedSettingsValue(std::string_view key, std::string_view value) = 0;
};

// The identity of this installation towards the online service: 16 random bytes, kept in the
// protected settings and sent only encrypted.
class ClientId {
public:
    // Reads the stored id, or draws and stores a new one when none can be read.
    explicit ClientId(ClientIdStore& store);

    std::span<const uint8_t, 16> getClientId() const { return id_; }
    // The id encrypted with AES-128-CBC under the client-id key and a fresh IV, then that IV.
    std::array<uint8_t, 32> encryptedClientId() const;

private:
    bool readClientIdFromPlatform();
    void generateNewClientId();
    void storeClientIdOnPlatform();
    static std::array<uint8_t, 16> generateRandomBytes();

    ClientIdStore* store_;
    std::array<uint8_t, 16> id_{};
};

// The setting that holds the id, protected for the user.
inline constexpr std::string_view clientIdSetting = "clientId";
// The setting that may replace the client-id key: 32 hexadecimal digits.
inline constexpr std::string_view clientIdKeySetting = "clientIdKey";
// The key the service decrypts the id with; not a secret, since every installation carries it.
inline constexpr std::array<uint8_t, 16> defaultClientIdKey{0x5c, 0x1e, 0x93, 0x27, 0xd8, 0x40, 0x6b, 0xf2,
                                                            0x0a, 0xb7, 0x64, 0xe1, 0x39, 0xc5, 0x8d, 0x12};

// The key in force: the setting when present, otherwise the default. Throws std::runtime_error
// when the setting is not 32 hexadecimal digits.
std::array<uint8_t, 16> clientIdKey(ClientIdStore& store);

// One AES-128-CBC block of the id under the key and IV, followed by the IV.
std::array<uint8_t, 32> encryptClientId(std::span<const uint8_t, 16> id, std::span<const uint8_t, 16> key,
                                        std::span<const uint8_t, 16> iv);

} // namespace vx7::util
