/*
 * Resolves two known folders to malloc'd UTF-16 paths, which callers release with CoTaskMemFree.
 */
#include "winapi/known_folders.h"

#include <cstdlib>
#include <cstring>

#include "winapi/locations.h"
#include "winapi/src/utf.h"

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD /*flags*/, HANDLE /*token*/, PWSTR* path)
{
    if (path == nullptr) {
        return E_POINTER;
    }
    *path = nullptr;
    std::filesystem::path folder;
    if (folderId == FOLDERID_RoamingAppData) {
        folder = winapi::locations::userDataHome();
    } else if (folderId == FOLDERID_ProgramData) {
        folder = winapi::locations::programDataFolder();
    } else {
        // Any other folder id fails, with *path already set to null.
        return E_INVALIDARG;
    }
    // An empty location means the folder could not be found.
    if (folder.empty()) {
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    auto wide = winapi::detail::toUtf16(folder.lexically_normal().string());
    // Trailing slashes are dropped but a lone "/" is kept, so "/a/b/" becomes "/a/b".
    while (wide.size() > 1 && wide.back() == u'/') {
        wide.pop_back();
    }
    auto bytes = (wide.size() + 1) * sizeof(WCHAR);
    auto* copy = static_cast<PWSTR>(std::malloc(bytes));
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, wide.c_str(), bytes);
    *path = copy;
    return S_OK;
}

void CoTaskMemFree(void* memory)
{
    std::free(memory);
}
