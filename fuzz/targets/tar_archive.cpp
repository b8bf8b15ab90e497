// The archive of an update package: the bytes are the tar stream, compressed here, so that the
// fuzzer works on the archive's structure rather than on the compression.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "updater/extract_tar_gz.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> gzip(const uint8_t* data, size_t size)
{
    z_stream stream{};
    deflateInit2(&stream, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> output(deflateBound(&stream, size) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

const fs::path& workFolder()
{
    static const fs::path folder = fs::temp_directory_path() / ("vx7-fuzz-tar-" + std::to_string(::getpid()));
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& work = workFolder();
    fs::remove_all(work);
    fs::create_directories(work / "updates");
    auto target = work / "updates" / "1.0.0.0";
    try {
        vx7::updater::extractTarGz(gzip(data, size), target, {});
    } catch (const std::runtime_error&) {
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    }
    // Nothing may be written beside the target, whatever the archive says.
    for (const auto& entry : fs::directory_iterator(work)) {
        if (entry.path().filename() != "updates") {
            __builtin_trap();
        }
    }
    for (const auto& entry : fs::directory_iterator(work / "updates")) {
        if (entry.path() != target) {
            __builtin_trap();
        }
    }
    fs::remove_all(work);
    return 0;
}
