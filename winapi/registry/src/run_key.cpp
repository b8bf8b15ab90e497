#include "winapi/src/run_key.h"

#include <array>
#include <filesystem>
#include <optional>

#include "winapi/locations.h"
#include "winapi/registry.h"
#include "winapi/src/autostart_entry.h"
#include "winapi/src/errno_mapping.h"
#include "winapi/src/utf.h"

namespace winapi::detail {

namespace {

// The entry of a value whose name can be a file name.
std::optional<std::filesystem::path> entryOf(const std::string& id)
{
    auto folder = locations::userAutostartFolder();
    if (folder.empty() || !isAutostartEntryName(id)) {
        return std::nullopt;
    }
    return autostartEntryPath(folder, id);
}

// The text of a string value, without its terminating NULs.
std::u16string textOf(const std::vector<uint8_t>& data)
{
    std::u16string text;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return text;
}

} // namespace

bool isUserRunKey(Hive hive, const std::vector<std::u16string>& path)
{
    static const std::array<std::u16string_view, 5> runKey{u"SOFTWARE", u"Microsoft", u"Windows", u"CurrentVersion",
                                                           u"Run"};
    if (hive != Hive::CurrentUser || path.size() != runKey.size()) {
        return false;
    }
    for (std::size_t i = 0; i < runKey.size(); ++i) {
        if (!sameRegistryName(path[i], runKey[i])) {
            return false;
        }
    }
    return true;
}

DWORD followRunValue(const std::u16string& name, DWORD type, const std::vector<uint8_t>& data)
{
    auto id = toUtf8(name);
    auto entry = entryOf(id);
    if (!entry) {
        return ERROR_SUCCESS;
    }
    auto program = textOf(data);
    bool startsProgram = (type == REG_SZ || type == REG_EXPAND_SZ) && !program.empty()
                         && program.find(u'\0') == std::u16string::npos;
    int failure = startsProgram ? writeAutostartEntry(*entry, id, toUtf8(program)) : removeAutostartEntry(*entry);
    return win32ErrorFromErrno(failure);
}

DWORD forgetRunValue(const std::u16string& name)
{
    auto entry = entryOf(toUtf8(name));
    return entry ? win32ErrorFromErrno(removeAutostartEntry(*entry)) : ERROR_SUCCESS;
}

} // namespace winapi::detail
