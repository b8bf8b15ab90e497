#include "src/frontend/web_app_archive.h"

// Defined by the assembler file that includes the archive the build makes from webapp/.
extern "C" {
extern const uint8_t vx7_web_app_archive[];
extern const uint32_t vx7_web_app_archive_size;
}

namespace vx7::frontend {

std::span<const uint8_t> webAppArchive()
{
    return {vx7_web_app_archive, vx7_web_app_archive_size};
}

} // namespace vx7::frontend
