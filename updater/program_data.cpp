/*
 * Asks the shell for the machine-wide program-data folder and converts its wide path to UTF-8
 * before joining the subfolders.
 */
#include "updater/program_data.h"

#include <memory>
#include <system_error>

#include "winapi/errors.h"
#include "winapi/known_folders.h"
#include "winapi/text.h"
#include "updater/text.h"

namespace vx7::updater {

std::filesystem::path programDataDirectory()
{
    PWSTR folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder);
    // Taken into ownership before the result is checked, so the buffer is freed on failure too.
    std::unique_ptr<WCHAR, decltype(&CoTaskMemFree)> owned(folder, &CoTaskMemFree);
    if (FAILED(result)) {
        throw std::system_error(result, winapi::win32_category());
    }
    return std::filesystem::path(wideToUtf8(folder)) / "Valmerik.com" / "vx7";
}

} // namespace vx7::updater
