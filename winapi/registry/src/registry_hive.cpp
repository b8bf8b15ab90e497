#include "winapi/src/registry_hive.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "winapi/locations.h"
#include "winapi/src/damaged_file.h"
#include "winapi/src/descriptor.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/replacement_file.h"
#include "winapi/src/utf.h"
#include "winapi/src/writers_lock.h"

namespace winapi::detail {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view formatName = "vx7-registry-hive";
constexpr int formatVersion = 1;
// Each key level is two levels of the document (the key and its "keys" array); the document, the
// root key, and a value inside its "values" array add the rest.
constexpr std::size_t documentNestingLimit = 2 * maxKeyDepth + 4;

struct Damaged {};

// Refusals and lack of memory by the common mapping; any other failure as the registry's own code.
DWORD errorFromErrno(int error, DWORD otherwise)
{
    DWORD code = win32ErrorFromErrno(error);
    return code == ERROR_ACCESS_DENIED || code == ERROR_NOT_ENOUGH_MEMORY ? code : otherwise;
}

char16_t upper(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return unit;
    }
    return static_cast<char16_t>(u_toupper(unit));
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    throw Damaged{};
}

std::vector<uint8_t> fromHex(const std::string& text)
{
    if (text.size() % 2 != 0) {
        throw Damaged{};
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(hexDigit(text[i]) * 16 + hexDigit(text[i + 1])));
    }
    return bytes;
}

const json& member(const json& object, const char* name, json::value_t type)
{
    auto it = object.find(name);
    if (it == object.end() || it->type() != type) {
        throw Damaged{};
    }
    return *it;
}

json keyToJson(const RegistryKey& key)
{
    json values = json::array();
    for (const auto& value : key.values) {
        values.push_back({{"name", toUtf8(value.name)}, {"type", value.type}, {"data", toHex(value.data)}});
    }
    json subkeys = json::array();
    for (const auto& subkey : key.subkeys) {
        subkeys.push_back(keyToJson(subkey));
    }
    return {{"name", toUtf8(key.name)}, {"values", std::move(values)}, {"keys", std::move(subkeys)}};
}

RegistryKey keyFromJson(const json& object, std::size_t depth = 0)
{
    if (!object.is_object() || depth > maxKeyDepth) {
        throw Damaged{};
    }
    RegistryKey key;
    key.name = toUtf16(member(object, "name", json::value_t::string).get<std::string>());
    for (const auto& entry : member(object, "values", json::value_t::array)) {
        if (!entry.is_object()) {
            throw Damaged{};
        }
        const auto& type = member(entry, "type", json::value_t::number_unsigned);
        if (type.get<uint64_t>() > UINT32_MAX) {
            throw Damaged{};
        }
        RegistryValue value{toUtf16(member(entry, "name", json::value_t::string).get<std::string>()),
                            type.get<DWORD>(),
                            fromHex(member(entry, "data", json::value_t::string).get<std::string>())};
        if (key.findValue(value.name) != nullptr) {
            throw Damaged{};
        }
        key.values.push_back(std::move(value));
    }
    for (const auto& entry : member(object, "keys", json::value_t::array)) {
        auto subkey = keyFromJson(entry, depth + 1);
        if (subkey.name.empty() || key.findSubkey(subkey.name) != nullptr) {
            throw Damaged{};
        }
        key.subkeys.push_back(std::move(subkey));
    }
    return key;
}

// A hive that was never written holds the keys that every Windows profile has, such as the
// key of the programs started at log-on, which programs open but never create.
RegistryKey newHive()
{
    RegistryKey root;
    RegistryKey* key = &root;
    for (const char16_t* name : {u"SOFTWARE", u"Microsoft", u"Windows", u"CurrentVersion", u"Run"}) {
        key->subkeys.push_back(RegistryKey{name, {}, {}});
        key = &key->subkeys.back();
    }
    return root;
}

// Whether the file could only have been written by the owners given: it belongs to one of them
// and nobody else may write it.
bool writtenOnlyBy(int fd, const std::vector<uid_t>& owners)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 022) == 0
           && std::ranges::find(owners, status.st_uid) != owners.end();
}

// Reads the whole hive file, which only the owners given may have written.
DWORD loadFile(const fs::path& file, RegistryKey& root, const std::vector<uid_t>& owners)
{
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT) {
            root = newHive();
            return ERROR_SUCCESS;
        }
        return errorFromErrno(errno, ERROR_CANTREAD);
    }
    // What another user could have put there would steer every program that reads it.
    if (!writtenOnlyBy(fd.get(), owners)) {
        return ERROR_ACCESS_DENIED;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        auto count = ::read(fd.get(), buffer, sizeof(buffer));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errorFromErrno(errno, ERROR_CANTREAD);
        }
        if (count == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return parseHive(text, root);
}

// Replaces the file whole, so that a reader sees either the old or the new hive, never a
// half-written one.
DWORD storeFile(const fs::path& file, const RegistryKey& root, mode_t mode)
{
    json document{{"format", formatName}, {"version", formatVersion}, {"root", keyToJson(root)}};
    // Compact: indentation would grow with the square of the depth.
    auto text = document.dump();
    if (int error = writeReplacementFile(file, text, mode)) {
        return errorFromErrno(error, ERROR_CANTWRITE);
    }
    return ERROR_SUCCESS;
}

fs::path lockPath(const fs::path& file)
{
    auto path = file;
    path += ".lock";
    return path;
}

// The machine hive's folder may belong to this user or to the system's administrator, and no
// one else may change what it holds.
bool isMachineFolder(const fs::path& folder)
{
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & 022) == 0
           && (status.st_uid == ::geteuid() || status.st_uid == 0);
}

} // namespace

DWORD parseHive(std::string_view text, RegistryKey& root)
{
    // Refused while parsing, so that nothing recurses over a document of any depth.
    auto limitNesting = [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start)
            && static_cast<std::size_t>(depth) >= documentNestingLimit) {
            throw Damaged{};
        }
        return true;
    };
    try {
        auto document = json::parse(text, limitNesting);
        if (!document.is_object() || document.value("format", "") != formatName) {
            return ERROR_BADDB;
        }
        auto version = document.find("version");
        if (version == document.end() || !version->is_number_integer() || *version != formatVersion) {
            return ERROR_BADDB;
        }
        root = keyFromJson(member(document, "root", json::value_t::object));
        return ERROR_SUCCESS;
    } catch (const json::exception&) {
        return ERROR_BADDB;
    } catch (const Damaged&) {
        return ERROR_BADDB;
    }
}

bool sameRegistryName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

RegistryKey* RegistryKey::findSubkey(std::u16string_view subkeyName)
{
    for (auto& subkey : subkeys) {
        if (sameRegistryName(subkey.name, subkeyName)) {
            return &subkey;
        }
    }
    return nullptr;
}

RegistryValue* RegistryKey::findValue(std::u16string_view valueName)
{
    for (auto& value : values) {
        if (sameRegistryName(value.name, valueName)) {
            return &value;
        }
    }
    return nullptr;
}

fs::path HiveFile::folder() const
{
    return hive_ == Hive::CurrentUser ? locations::userStateFolder() : locations::machineStateFolder();
}

fs::path HiveFile::file() const
{
    auto base = folder();
    if (base.empty()) {
        return {};
    }
    return base / (hive_ == Hive::CurrentUser ? "HKEY_CURRENT_USER.hive" : "HKEY_LOCAL_MACHINE.hive");
}

std::vector<uid_t> HiveFile::trustedOwners() const
{
    // The machine's hive is written by its administrator (the update service), or by this user
    // where the machine-wide files lie in a folder of the user's (a test or demo root).
    if (hive_ == Hive::CurrentUser) {
        return {::geteuid()};
    }
    return {0, ::geteuid()};
}

DWORD HiveFile::read(RegistryKey& root) const
{
    auto path = file();
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    // No lock: writers replace the file whole, so it is always the old or the new hive.
    DWORD result = loadFile(path, root, trustedOwners());
    if (result != ERROR_BADDB || !writable()) {
        return result;
    }
    // Set aside under the writers' lock, where the hive is read once more: another process may
    // have replaced it meanwhile.
    auto recovered = update([&root](RegistryKey& current, bool&) {
        root = current;
        return ERROR_SUCCESS;
    });
    return recovered == ERROR_SUCCESS ? recovered : result;
}

DWORD HiveFile::update(const Change& change) const
{
    auto path = file();
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    bool user = hive_ == Hive::CurrentUser;
    auto folderMode = user ? fs::perms::owner_all : fs::perms(0755);
    mode_t fileMode = user ? 0600 : 0644;
    if (auto error = locations::ensureFolder(folder(), folderMode, user)) {
        return error == std::errc::permission_denied ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    if (!user && !isMachineFolder(folder())) {
        return ERROR_ACCESS_DENIED;
    }
    Descriptor lock(-1);
    if (auto error = takeWritersLock(lockPath(path), lock); error != ERROR_SUCCESS) {
        return error == ERROR_ACCESS_DENIED || error == ERROR_TIMEOUT || error == ERROR_OPERATION_ABORTED
                   ? error
                   : ERROR_CANTWRITE;
    }
    RegistryKey root;
    auto loaded = loadFile(path, root, trustedOwners());
    if (loaded == ERROR_BADDB && !keepDamagedFile(path, "registry hive").empty()) {
        // Every later start would fail on it as well: the program goes on with a new hive.
        loaded = loadFile(path, root, trustedOwners());
    }
    if (loaded != ERROR_SUCCESS) {
        return loaded;
    }
    bool changed = false;
    if (auto error = change(root, changed); error != ERROR_SUCCESS || !changed) {
        return error;
    }
    return storeFile(path, root, fileMode);
}

bool HiveFile::writable() const
{
    if (hive_ == Hive::CurrentUser) {
        return true;
    }
    // The nearest folder that exists decides whether the hive can be made or replaced.
    std::error_code ignored;
    for (auto path = folder(); !path.empty(); path = path.parent_path()) {
        if (fs::exists(path, ignored)) {
            return ::access(path.c_str(), W_OK) == 0;
        }
        if (path == path.parent_path()) {
            break;
        }
    }
    return false;
}

} // namespace winapi::detail
