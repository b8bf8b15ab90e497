// "dictionaries.json", the list of installed offline dictionaries, as the program reads it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "src/app/offline/dictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once per run; the process id keeps separate fuzzing processes from sharing one file.
    static const auto file = std::filesystem::temp_directory_path()
                             / ("vx7-fuzz-dictionaries-" + std::to_string(::getpid()) + ".json");
    {
        // The stream closes at the end of this block, so the file is complete before it is read.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Malformed JSON raises a nlohmann exception, which counts as an expected result here; any
    // other exception escapes.
    try {
        auto dictionaries = vx7::app::readDictionariesFile(file);
        for (const auto& dictionary : dictionaries) {
            (void)dictionary->methods().size();
        }
    } catch (const nlohmann::json::exception&) {
    }
    // Removed after each input, so the next input starts from its own file.
    std::filesystem::remove(file);
    return 0;
}
