#pragma once

// The contents of a registry hive and the file that holds it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "winapi/base.h"

namespace winapi::detail {

// Registry names compare without regard to case.
bool sameRegistryName(std::u16string_view a, std::u16string_view b);

struct RegistryValue {
    std::u16string name;
    DWORD type = 0;
    std::vector<uint8_t> data;
};

struct RegistryKey {
    std::u16string name;
    std::vector<RegistryValue> values;
    std::vector<RegistryKey> subkeys;

    RegistryKey* findSubkey(std::u16string_view subkeyName);
    RegistryValue* findValue(std::u16string_view valueName);
};

// How deep keys may lie below the hive's root, as on Windows. Creating a deeper key fails; a hive
// file with deeper keys is damaged.
inline constexpr std::size_t maxKeyDepth = 512;

// Reads a hive file's text; ERROR_BADDB when it is damaged.
DWORD parseHive(std::string_view text, RegistryKey& root);

enum class Hive { CurrentUser, LocalMachine };

class HiveFile {
public:
    explicit HiveFile(Hive hive) : hive_(hive) {}

    // Loads the hive, without a lock (writers replace the file whole). A hive that was never
    // written holds only the keys that every Windows installation has. A damaged file is kept
    // aside (see keepDamagedFile) and the hive starts afresh; only when it cannot be moved does
    // it give ERROR_BADDB. A file that another user could have written is refused
    // (ERROR_ACCESS_DENIED).
    DWORD read(RegistryKey& root) const;
    // Loads the hive under the writers' lock (see writers_lock.h; ERROR_TIMEOUT when another
    // writer holds it too long), a damaged one as read() does, and lets `change` work on it; when
    // it reports a change, the hive is written to a new file that replaces the old one.
    using Change = std::function<DWORD(RegistryKey& root, bool& changed)>;
    DWORD update(const Change& change) const;
    // Whether this process may change the hive.
    bool writable() const;

private:
    std::filesystem::path folder() const;
    std::filesystem::path file() const;
    // Who may have written the hive file.
    std::vector<uid_t> trustedOwners() const;

    Hive hive_;
};

} // namespace winapi::detail
