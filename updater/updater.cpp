/*
 * Runs the update loop. Each pass reads the manifest and, when it offers a version newer than the
 * registry records, downloads the package into a PackageFile while hashing it. It checks the size
 * and SHA-256, unpacks the package into a folder named after the version, and records the
 * executable and version in the registry. It then removes the other version folders and waits for
 * the interval or a stop. A pass's failures are logged and do not end the loop.
 */
#include "updater/updater.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/registry.h"
#include "src/util/version.h"
#include "updater/extract_tar_gz.h"
#include "updater/format.h"
#include "updater/manifest.h"
#include "updater/package_address.h"
#include "updater/package_file.h"
#include "updater/program_data.h"
#include "updater/sha256.h"
#include "updater/text.h"

namespace vx7::updater {

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* updaterKey = u"SOFTWARE\\Valmerik.com\\vx7\\updater";
constexpr const char16_t* bootstrapperKey = u"SOFTWARE\\Valmerik.com\\vx7\\bootstrapper";
// The version the package installed, when no update has been.
const Version defaultVersion{util::version::numbers[0], util::version::numbers[1], util::version::numbers[2],
                             util::version::numbers[3]};

// Closes the opened registry key when the function that opened it returns or throws.
struct Key {
    HKEY handle = nullptr;
    ~Key()
    {
        if (handle != nullptr) {
            RegCloseKey(handle);
        }
    }
};

[[noreturn]] void throwRegistryError(LSTATUS status)
{
    throw std::system_error(status, winapi::win32_category());
}

void setString(HKEY key, const char16_t* name, std::u16string_view text)
{
    // No terminating NUL: readers accept the text with or without one.
    auto status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                 static_cast<DWORD>(text.size() * sizeof(char16_t)));
    if (status != ERROR_SUCCESS) {
        throwRegistryError(status);
    }
}

// The manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t manifestLimit = std::size_t{1} << 20;

// The launcher starts the folder's "vx7.exe": without it as an executable file the update is not
// installed.
void requireProgram(const fs::path& folder)
{
    auto status = fs::symlink_status(folder / "vx7.exe");
    // symlink_status does not follow links, so a symbolic link named vx7.exe is refused as not a
    // regular file.
    if (status.type() != fs::file_type::regular || (status.permissions() & fs::perms::owner_exec) == fs::perms::none) {
        throw std::runtime_error("The update holds no executable vx7.exe");
    }
}

} // namespace

Updater::Updater(Logger& logger, std::string manifestUrl) : logger(logger), manifestUrl(std::move(manifestUrl)) {}

int Updater::run(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        checkForUpdates(stop);
        removeOldUpdates(stop);
        auto now = std::chrono::steady_clock::now();
        auto interval = std::chrono::seconds(updateInterval());
        // Adding a large interval to now could overflow, so the deadline is clamped to the clock's
        // maximum; with the default 28800 seconds it lies eight hours ahead.
        auto deadline = std::chrono::steady_clock::time_point::max() - now > interval
                            ? now + interval
                            : std::chrono::steady_clock::time_point::max();
        std::unique_lock lock(mutex);
        // The predicate is always false, so the wait ends only at the deadline or, at once, on a
        // stop request.
        wake.wait_until(lock, stop, deadline, [] { return false; });
    }
    return 0;
}

void Updater::checkForUpdates(std::stop_token stop)
{
    try {
        if (isDisabled()) {
            return;
        }
        // Reading stops one byte past the limit, so a manifest over 1 MiB arrives longer than
        // manifestLimit and is refused below.
        auto body = http.get(manifestUrl, stop, manifestLimit);
        if (body.size() > manifestLimit) {
            throw std::runtime_error(format("The manifest is longer than {} bytes", manifestLimit));
        }
        auto manifest = parseManifest(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        // An equal version also counts as no update, so the installed version is never downloaded
        // again.
        if (manifest.version <= installedVersion()) {
            logger.log(0, "No new update found");
            return;
        }
        if (!isPackageAddress(manifest.url)) {
            logger.log(2, format("Refused the package address {}: it holds blanks or control characters", manifest.url));
            return;
        }
        logger.log(0, format("Downloading {}", manifest.url));
        // Written to disk and hashed as it comes; reading stops once it is longer than announced.
        auto limit = static_cast<uint64_t>(std::max<int32_t>(manifest.size.value_or(0), 0));
        PackageFile package(updatesDirectory(), manifest.version);
        Sha256 hash;
        http.get(manifest.url, stop, limit, [&](std::span<const uint8_t> piece) {
            package.write(piece);
            hash.add(piece);
        });
        if (!manifest.size || package.size() != static_cast<uint64_t>(*manifest.size)) {
            logger.log(2, "Downloaded size does not match metadata");
            return;
        }
        logger.log(0, format("Downloaded {} bytes", package.size()));
        // The digest is compared only after the size matched; a checksum of any length other than
        // 32 bytes never matches.
        if (!std::ranges::equal(manifest.checksum, hash.finish())) {
            logger.log(2, "Invalid checksum");
            return;
        }
        auto folder = versionDirectory(manifest.version);
        // Extraction reads back the same bytes that were hashed, from the unlinked file, with an
        // output limit derived from the package size.
        extractTarGz(package.reader(), folder, stop, unpackedSizeLimit(package.size()), requireProgram);
        // The registry is written last, so a failed extraction leaves the recorded version
        // unchanged.
        writeInstalledVersion(manifest.version, utf8ToWide((folder / "vx7.exe").string()));
        logger.log(0, "Update installed");
    } catch (const std::exception& error) {
        logger.log(2, format("Exception while checking for updates: {}", error.what()));
    }
}

void Updater::removeOldUpdates(std::stop_token stop)
{
    try {
        auto updates = updatesDirectory();
        std::error_code error;
        if (!fs::exists(updates, error)) {
            // A missing updates folder means there is nothing to remove; only other errors are
            // reported.
            if (error && error != std::errc::no_such_file_or_directory) {
                throw fs::filesystem_error("exists", updates, error);
            }
            return;
        }
        auto installed = installedVersion().toString();
        for (const auto& entry : fs::directory_iterator(updates)) {
            if (stop.stop_requested()) {
                break;
            }
            if (!entry.is_directory()) {
                continue;
            }
            auto name = entry.path().filename().string();
            // The folder named after the installed version, as toString writes it, is kept.
            if (name == installed) {
                continue;
            }
            logger.log(0, format("Removing old update: {}", name));
            // A running program's executable cannot be deleted: the folder waits for a later cycle.
            auto executable = entry.path() / "vx7.exe";
            if (fs::exists(executable) && !DeleteFileW(utf8ToWide(executable.string()).c_str())) {
                auto code = static_cast<int>(GetLastError());
                logger.log(1, format("Posponing removal of update {}: Deleting vx7.exe failed with error: {}", name,
                                     winapi::win32_category().message(code)));
                continue;
            }
            std::error_code removal;
            // With an error_code, remove_all reports a failure without throwing, so one folder's
            // leftovers do not end the loop.
            fs::remove_all(entry.path(), removal);
            if (removal) {
                logger.log(1, format("Error removing files from update {}: {}", name, removal.message()));
            } else {
                logger.log(0, format("Successfully removed update {}", name));
            }
        }
    } catch (const std::exception& error) {
        logger.log(2, format("Exception while removing old updates: {}", error.what()));
    }
}

Version Updater::installedVersion()
{
    Key key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, bootstrapperKey, 0, KEY_QUERY_VALUE, &key.handle) != ERROR_SUCCESS) {
        return defaultVersion;
    }
    DWORD type = 0;
    DWORD size = 0;
    // This first query only learns the value's size in bytes and passes no buffer.
    if (RegQueryValueExW(key.handle, u"version", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return defaultVersion;
    }
    std::u16string text;
    LSTATUS status = ERROR_MORE_DATA;
    // The value may grow between queries, and ERROR_MORE_DATA sends the loop round again with the
    // newly reported size. A size of 9 bytes becomes 5 UTF-16 units, so the odd byte still fits.
    while (status == ERROR_MORE_DATA) {
        text.resize((size + 1) / 2);
        size = static_cast<DWORD>(text.size() * sizeof(char16_t));
        status = RegQueryValueExW(key.handle, u"version", nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size);
    }
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return defaultVersion;
    }
    // size now holds the bytes that were written; any stored trailing NULs are then stripped.
    text.resize(size / 2);
    while (!text.empty() && text.back() == u'\0') {
        text.pop_back();
    }
    return Version(std::u16string_view(text));
}

void Updater::writeInstalledVersion(const Version& version, std::u16string_view executable)
{
    Key key;
    auto status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, bootstrapperKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &key.handle, nullptr);
    if (status != ERROR_SUCCESS) {
        throwRegistryError(status);
    }
    // If writing the version fails, the path value is deleted, so no new path stays next to an
    // older version.
    setString(key.handle, u"path", executable);
    try {
        setString(key.handle, u"version", version.toWString());
    } catch (...) {
        RegDeleteValueW(key.handle, u"path");
        throw;
    }
}

std::optional<uint32_t> Updater::readSetting(std::u16string_view name)
{
    Key key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, updaterKey, 0, KEY_QUERY_VALUE, &key.handle) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::u16string valueName(name);
    uint32_t value = 0;
    // A value longer than four bytes makes the query fail, and the setting then counts as absent.
    DWORD size = sizeof value;
    if (RegQueryValueExW(key.handle, valueName.c_str(), nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size)
        != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool Updater::isDisabled()
{
    return readSetting(u"disabled").value_or(0) != 0;
}

uint32_t Updater::updateInterval()
{
    // 28800 seconds is eight hours.
    return readSetting(u"interval").value_or(28800);
}

fs::path Updater::updatesDirectory()
{
    return programDataDirectory() / "updates";
}

fs::path Updater::versionDirectory(const Version& version)
{
    // The folder name is the version's toString text, which removeOldUpdates compares against the
    // installed version.
    return updatesDirectory() / version.toString();
}

} // namespace vx7::updater
