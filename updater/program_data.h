#pragma once

#include <filesystem>

namespace vx7::updater {

// The machine-wide program-data folder joined with "Valmerik.com" and "vx7"; throws
// std::system_error with the folder query's HRESULT.
std::filesystem::path programDataDirectory();

} // namespace vx7::updater
