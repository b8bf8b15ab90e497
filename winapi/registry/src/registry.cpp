/*
 * Implements the registry functions over hive files that every call reads afresh. A handle holds a
 * copy of its hive, its path of stored key names and its rights, never a pointer into the tree.
 * The handle is allocated by registerKey and recorded in a locked set, which describe and
 * RegCloseKey consult before using or freeing it. Reads go through HiveFile::read and follow the
 * handle's path again each time, so a key removed since opening gives ERROR_KEY_DELETED. Changes
 * go through HiveFile::update, which hands the callback the hive loaded under the writers' lock.
 */
#include "winapi/registry.h"

#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "winapi/src/registry_hive.h"
#include "winapi/src/run_key.h"
#include "winapi/src/seams.h"

using winapi::detail::Hive;
using winapi::detail::HiveFile;
using winapi::detail::RegistryCall;
using winapi::detail::RegistryKey;
using winapi::detail::RegistryValue;

// An open key: its hive, the names of the keys on its path and the rights it was opened with.
struct HKEY__ {
    Hive hive;
    // Empty for a hive's root; otherwise the names in the case they are stored in, as walk
    // collects them.
    std::vector<std::u16string> path;
    // The rights the caller asked for, kept as given; only the checks below give them meaning.
    REGSAM access;
};

namespace {

// Asking for either right needs a hive this process may change, whether or not the key exists yet.
constexpr REGSAM writeRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Every handle registerKey has issued and RegCloseKey has not yet freed; a pointer not in the set
// is refused, never dereferenced.
struct OpenKeys {
    std::mutex mutex;
    std::unordered_set<HKEY> keys;
};

OpenKeys& openKeys()
{
    // A function-local static, so it is built on first use and that construction is thread-safe.
    static OpenKeys instance;
    return instance;
}

// What a handle stands for; the predefined keys are the roots of their hives with every right.
std::optional<HKEY__> describe(HKEY key)
{
    if (key == HKEY_CURRENT_USER) {
        return HKEY__{Hive::CurrentUser, {}, KEY_ALL_ACCESS};
    }
    if (key == HKEY_LOCAL_MACHINE) {
        return HKEY__{Hive::LocalMachine, {}, KEY_ALL_ACCESS};
    }
    auto& open = openKeys();
    std::lock_guard lock(open.mutex);
    if (open.keys.count(key) == 0) {
        return std::nullopt;
    }
    // Copied while the lock is held, so a RegCloseKey on another thread cannot free the key during
    // the copy.
    return *key;
}

HKEY registerKey(HKEY__ key)
{
    auto* handle = new HKEY__(std::move(key));
    auto& open = openKeys();
    std::lock_guard lock(open.mutex);
    open.keys.insert(handle);
    return handle;
}

// Splits a sub-key path at its backslashes; empty when the path is invalid.
std::optional<std::vector<std::u16string>> splitPath(LPCWSTR subKey)
{
    std::vector<std::u16string> components;
    // A null or empty sub-key names the base key itself: zero components, which is valid.
    if (subKey == nullptr || *subKey == u'\0') {
        return components;
    }
    std::u16string_view text(subKey);
    // One trailing backslash is allowed: "A\\B\\" gives {"A", "B"}, while "\\A", "A\\\\B" or "\\"
    // alone leave an empty component and are refused.
    if (text.back() == u'\\') {
        text.remove_suffix(1);
    }
    for (;;) {
        auto end = text.find(u'\\');
        auto component = text.substr(0, end);
        if (component.empty()) {
            return std::nullopt;
        }
        components.emplace_back(component);
        if (end == std::u16string_view::npos) {
            return components;
        }
        text.remove_prefix(end + 1);
    }
}

// Follows the path from the root; null when a key on it does not exist.
RegistryKey* follow(RegistryKey& root, const std::vector<std::u16string>& path)
{
    RegistryKey* key = &root;
    for (const auto& name : path) {
        // Case-insensitive through sameRegistryName, so "software" finds "SOFTWARE".
        key = key->findSubkey(name);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

std::u16string valueNameOf(LPCWSTR valueName)
{
    // A null value name means the key's default value, stored under the empty name.
    return valueName == nullptr ? std::u16string() : std::u16string(valueName);
}

bool isString(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Reads the value that the handle's key holds, for the two query functions.
LSTATUS readValue(const HKEY__& key, RegistryCall call, LPCWSTR valueName, RegistryValue& value)
{
    if ((key.access & KEY_QUERY_VALUE) == 0) {
        return ERROR_ACCESS_DENIED;
    }
    // A nonzero injected code ends the call before the hive file is touched.
    if (auto code = winapi::detail::injectedRegistryFailure(call, key.hive)) {
        return static_cast<LSTATUS>(code);
    }
    // A fresh copy of the whole hive, which is why the value can be moved out of it below.
    RegistryKey root;
    if (auto code = HiveFile(key.hive).read(root)) {
        return static_cast<LSTATUS>(code);
    }
    auto* found = follow(root, key.path);
    if (found == nullptr) {
        // The key the handle was opened on no longer exists in the file.
        return ERROR_KEY_DELETED;
    }
    auto* stored = found->findValue(valueNameOf(valueName));
    if (stored == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    value = std::move(*stored);
    return ERROR_SUCCESS;
}

// Changes the values of the handle's key, for setting and deleting.
LSTATUS changeValues(HKEY key, RegistryCall call, const std::function<LSTATUS(RegistryKey&, const HKEY__&)>& change)
{
    auto described = describe(key);
    if (!described) {
        return ERROR_INVALID_HANDLE;
    }
    HiveFile hive(described->hive);
    // Predefined keys pass the rights check with KEY_ALL_ACCESS; the machine hive can still be
    // refused when its folder is not writable.
    if ((described->access & KEY_SET_VALUE) == 0 || !hive.writable()) {
        return ERROR_ACCESS_DENIED;
    }
    if (auto code = winapi::detail::injectedRegistryFailure(call, described->hive)) {
        return static_cast<LSTATUS>(code);
    }
    return static_cast<LSTATUS>(hive.update([&](RegistryKey& root, bool& changed) -> DWORD {
        auto* found = follow(root, described->path);
        if (found == nullptr) {
            return ERROR_KEY_DELETED;
        }
        auto code = change(*found, *described);
        // Only a successful change marks the hive changed, so a refused change leaves the file as
        // it was.
        changed = code == ERROR_SUCCESS;
        return static_cast<DWORD>(code);
    }));
}

// What opening and creating a key start from: the key the path is relative to, and the path.
struct KeyRequest {
    HKEY__ base;
    std::vector<std::u16string> components;
};

// The checks that opening and creating share; ERROR_SUCCESS when the request may go on.
LSTATUS prepare(HKEY key, LPCWSTR subKey, PHKEY result, RegistryCall call, std::optional<KeyRequest>& request)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    auto base = describe(key);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    auto components = splitPath(subKey);
    if (!components) {
        return ERROR_BAD_PATHNAME;
    }
    if (auto code = winapi::detail::injectedRegistryFailure(call, base->hive)) {
        return static_cast<LSTATUS>(code);
    }
    request = KeyRequest{std::move(*base), std::move(*components)};
    return ERROR_SUCCESS;
}

// Follows the request's path from its base key, creating missing keys when `create` is set;
// `path` receives the names of the keys on the way as they are stored.
DWORD walk(RegistryKey& root, const KeyRequest& request, bool create, std::vector<std::u16string>& path,
           bool& created)
{
    auto* found = follow(root, request.base.path);
    if (found == nullptr) {
        return ERROR_KEY_DELETED;
    }
    // Names are appended in the case they are stored in (found->name), not as the caller spelled
    // them.
    path = request.base.path;
    for (const auto& name : request.components) {
        auto* next = found->findSubkey(name);
        if (next == nullptr) {
            if (!create) {
                return ERROR_FILE_NOT_FOUND;
            }
            if ((request.base.access & KEY_CREATE_SUB_KEY) == 0) {
                return ERROR_ACCESS_DENIED;
            }
            // path.size() counts the keys above the new one, so a parent already 512 levels down
            // gets no child.
            if (path.size() >= winapi::detail::maxKeyDepth) {
                return ERROR_INVALID_PARAMETER;
            }
            found->subkeys.push_back(RegistryKey{name, {}, {}});
            // Taken after push_back, since adding a sibling may move the vector's elements.
            next = &found->subkeys.back();
            // Set once any key on the path had to be made, which decides the disposition and
            // whether the hive is written.
            created = true;
        }
        found = next;
        path.push_back(found->name);
    }
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM access, PHKEY result)
{
    std::optional<KeyRequest> request;
    if (auto code = prepare(key, subKey, result, RegistryCall::OpenKey, request)) {
        return code;
    }
    HiveFile hive(request->base.hive);
    RegistryKey root;
    std::vector<std::u16string> path;
    bool created = false;
    auto code = hive.read(root);
    if (code == ERROR_SUCCESS) {
        // With creation off, a key that is missing gives ERROR_FILE_NOT_FOUND rather than being
        // made.
        code = walk(root, *request, false, path, created);
    }
    if (code != ERROR_SUCCESS) {
        return static_cast<LSTATUS>(code);
    }
    // Checked after the walk, so a missing key is reported as not found before any refusal of
    // rights.
    if ((access & writeRights) != 0 && !hive.writable()) {
        return ERROR_ACCESS_DENIED;
    }
    *result = registerKey(HKEY__{request->base.hive, std::move(path), access});
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/, DWORD /*options*/,
                        REGSAM access, const SECURITY_ATTRIBUTES* /*securityAttributes*/, PHKEY result,
                        LPDWORD disposition)
{
    std::optional<KeyRequest> request;
    if (auto code = prepare(key, subKey, result, RegistryCall::CreateKey, request)) {
        return code;
    }
    HiveFile hive(request->base.hive);
    // Checked before the walk, so asking for write rights on a read-only hive fails even when the
    // key exists.
    if ((access & writeRights) != 0 && !hive.writable()) {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<std::u16string> path;
    bool created = false;
    RegistryKey root;
    auto code = hive.read(root);
    if (code == ERROR_SUCCESS) {
        // A first walk without creating, so an existing key opens without the writers' lock or a
        // rewrite.
        code = walk(root, *request, false, path, created);
    }
    if (code == ERROR_FILE_NOT_FOUND) {
        if (!hive.writable()) {
            return ERROR_ACCESS_DENIED;
        }
        // The hive is walked again under the lock, since another process may have made some of the
        // keys meanwhile; walk resets path from the base.
        code = hive.update([&](RegistryKey& current, bool& changed) {
            auto status = walk(current, *request, true, path, created);
            // Nothing is written when every key already existed by the time the lock was held.
            changed = created;
            return status;
        });
    }
    if (code != ERROR_SUCCESS) {
        return static_cast<LSTATUS>(code);
    }
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    *result = registerKey(HKEY__{request->base.hive, std::move(path), access});
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize)
{
    auto described = describe(key);
    if (!described) {
        return ERROR_INVALID_HANDLE;
    }
    // Data without a size is refused; asking for only the type, or only the size, is allowed.
    if (data != nullptr && dataSize == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    RegistryValue value;
    if (auto code = readValue(*described, RegistryCall::QueryValue, valueName, value)) {
        return code;
    }
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataSize == nullptr) {
        return ERROR_SUCCESS;
    }
    auto size = static_cast<DWORD>(value.data.size());
    // A buffer that is too small gets nothing copied, only the needed size and ERROR_MORE_DATA;
    // with no buffer only the size is reported.
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && size > 0) {
        std::memcpy(data, value.data.data(), size);
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data, DWORD dataSize)
{
    if (data == nullptr && dataSize > 0) {
        return ERROR_INVALID_PARAMETER;
    }
    auto name = valueNameOf(valueName);
    // With a null pointer and a size of zero this is an empty value.
    std::vector<uint8_t> bytes(data, data + dataSize);
    return changeValues(key, RegistryCall::SetValue, [&](RegistryKey& target, const HKEY__& described) -> LSTATUS {
        auto* existing = target.findValue(name);
        // Values of the user's run key are passed on with the name as stored when the value
        // exists; a failure there stops the value being set.
        if (winapi::detail::isUserRunKey(described.hive, described.path)) {
            if (auto code = winapi::detail::followRunValue(existing ? existing->name : name, type, bytes)) {
                return static_cast<LSTATUS>(code);
            }
        }
        if (existing) {
            existing->type = type;
            existing->data = std::move(bytes);
        } else {
            target.values.push_back(RegistryValue{name, type, std::move(bytes)});
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    auto name = valueNameOf(valueName);
    return changeValues(key, RegistryCall::DeleteValue, [&](RegistryKey& target, const HKEY__& described) -> LSTATUS {
        auto* existing = target.findValue(name);
        if (existing == nullptr) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (winapi::detail::isUserRunKey(described.hive, described.path)) {
            if (auto code = winapi::detail::forgetRunValue(existing->name)) {
                return static_cast<LSTATUS>(code);
            }
        }
        // The value's index, found from its pointer's distance to the start of the vector.
        target.values.erase(target.values.begin() + (existing - target.values.data()));
        return ERROR_SUCCESS;
    });
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                     LPDWORD dataSize)
{
    // The filter has to allow at least one type.
    if ((flags & RRF_RT_ANY) == 0 || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (subKey != nullptr && *subKey != u'\0') {
        HKEY opened = nullptr;
        // Opened with only the right to query, then read through the same function with no sub-key
        // and closed, keeping the read's result.
        if (auto code = RegOpenKeyExW(key, subKey, 0, KEY_QUERY_VALUE, &opened)) {
            return code;
        }
        auto code = RegGetValueW(opened, nullptr, valueName, flags, type, data, dataSize);
        RegCloseKey(opened);
        return code;
    }
    auto described = describe(key);
    if (!described) {
        return ERROR_INVALID_HANDLE;
    }
    RegistryValue value;
    if (auto code = readValue(*described, RegistryCall::GetValue, valueName, value)) {
        return code;
    }
    // Each type has its bit in the filter: REG_SZ (1) is 0x2, REG_DWORD (4) is 0x10 and so on.
    if (value.type > 15 || (flags & (1u << value.type)) == 0) {
        return ERROR_UNSUPPORTED_TYPE;
    }
    // A DWORD or QWORD that is not exactly 4 or 8 bytes long cannot be read as one.
    if ((value.type == REG_DWORD && value.data.size() != 4) || (value.type == REG_QWORD && value.data.size() != 8)) {
        return ERROR_DATATYPE_MISMATCH;
    }
    // Strings come back NUL-terminated, whether or not they were stored with one.
    auto& bytes = value.data;
    if (isString(value.type)) {
        // Terminated only when the length is even and it ends in a zero UTF-16 unit.
        bool terminated = bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes[bytes.size() - 1] == 0
                          && bytes[bytes.size() - 2] == 0;
        // Worked example: 5 stored bytes gain a padding zero to make 6, then two zeros, for 8;
        // "ab" stored as 61 00 62 00 becomes 6 bytes.
        if (bytes.size() % 2 != 0) {
            bytes.push_back(0);
        }
        if (!terminated) {
            bytes.insert(bytes.end(), {0, 0});
        }
    }
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataSize == nullptr) {
        return ERROR_SUCCESS;
    }
    // The size reported includes any terminator added above.
    auto size = static_cast<DWORD>(bytes.size());
    if (data != nullptr && *dataSize < size) {
        *dataSize = size;
        return ERROR_MORE_DATA;
    }
    if (data != nullptr && size > 0) {
        std::memcpy(data, bytes.data(), size);
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    // The predefined keys are never registered or freed, so closing them always succeeds.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    auto& open = openKeys();
    {
        std::lock_guard lock(open.mutex);
        // Removed from the set before the delete, so a second close of the same handle gives
        // ERROR_INVALID_HANDLE.
        if (open.keys.erase(key) == 0) {
            return ERROR_INVALID_HANDLE;
        }
    }
    delete key;
    return ERROR_SUCCESS;
}
