// The web application's archive: built in, or read from the file the setting "webContent" names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "src/frontend/tar_importer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> archive(data, size);
    try {
        vx7::frontend::TarImporter::forEachFile(archive, [&](std::string_view name, std::span<const uint8_t> file) {
            // Every file lies inside the archive, after its own header.
            if (name.size() > 100 || file.data() < archive.data() + 512 ||
                file.data() + file.size() > archive.data() + archive.size()) {
                __builtin_trap();
            }
        });
    } catch (const std::domain_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    return 0;
}
