#pragma once

#include <string_view>

namespace vx7::frontend {

class Router;

// Registers one static route per regular file below a folder (the setting "webContent").
class FileSystemImporter {
public:
    // Logs a missing, empty or wrong folder and a failed walk; only an error while testing the
    // folder itself (other than "not found") is thrown.
    void import(Router& router, std::string_view folder);
};

} // namespace vx7::frontend
