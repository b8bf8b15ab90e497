/*
 * Returns the runtime folder, or a subfolder path beneath it, after making each level owner-only
 * through locations::ensureFolder. Any failure gives an empty path.
 */
#include "winapi/src/runtime_folder.h"

#include "winapi/locations.h"

namespace winapi::detail {

namespace fs = std::filesystem;

namespace {

constexpr auto privateMode = fs::perms::owner_all;

} // namespace

fs::path privateRuntimeFolder()
{
    auto folder = locations::runtimeFolder();
    return locations::ensureFolder(folder, privateMode, true) ? fs::path() : folder;
}

fs::path privateRuntimeSubfolder(const fs::path& relative)
{
    auto folder = privateRuntimeFolder();
    if (folder.empty()) {
        return {};
    }
    // Each component is created in turn, so every level gets the private mode; the first failure
    // stops the loop.
    for (const auto& part : relative) {
        folder /= part;
        if (locations::ensureFolder(folder, privateMode, true)) {
            return {};
        }
    }
    return folder;
}

} // namespace winapi::detail
