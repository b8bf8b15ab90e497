#include "src/frontend/file_system_importer.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <spdlog/spdlog.h>

#include "src/frontend/router.h"
#include "src/frontend/static_route.h"

namespace vx7::frontend {

namespace fs = std::filesystem;

namespace {

// Empty when the file cannot be read whole: a short file must never be served.
std::optional<std::vector<uint8_t>> readWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    auto size = fs::file_size(path);
    std::vector<uint8_t> bytes(size);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(file.gcount()) != size) {
        return std::nullopt;
    }
    return bytes;
}

void importFiles(Router& router, const fs::path& root)
{
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        auto bytes = readWhole(entry.path());
        if (!bytes) {
            SPDLOG_ERROR("Failed to read webContent file: {}", entry.path().string());
            continue;
        }
        // Relative to the folder, so a trailing separator in the setting changes nothing.
        auto routePath = "/" + entry.path().lexically_relative(root).generic_string();
        router.addRoute(routePath, makeStaticRoute(entry.path(), std::move(*bytes)));
    }
}

} // namespace

void FileSystemImporter::import(Router& router, std::string_view folder)
{
    if (folder.empty()) {
        SPDLOG_ERROR("Path to local frontend is set, but is empty");
        return;
    }
    fs::path root{folder};
    if (!fs::exists(root)) {
        SPDLOG_ERROR("Path: {} does not exist", folder);
        return;
    }
    if (!fs::is_directory(root)) {
        SPDLOG_ERROR("Path: {} is not a directory", folder);
        return;
    }
    try {
        importFiles(router, root);
    } catch (const fs::filesystem_error& error) {
        SPDLOG_ERROR("File system error while parsing webContent directory.\nError message: {}\nError Code: "
                     "[{}]\nPath1: {}\nPath2: {}",
                     error.what(), error.code().value(), error.path1().string(), error.path2().string());
    } catch (const std::exception& error) {
        SPDLOG_ERROR("Failed to parse webContent directory with error message: {}", error.what());
    } catch (...) {
        SPDLOG_ERROR("Failed to parse webContent directory, unknown error");
    }
}

} // namespace vx7::frontend
