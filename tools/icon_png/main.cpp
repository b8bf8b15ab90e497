// Writes the program's icon as PNG files for the desktop's icon theme:
//   icon_png FOLDER NAME SIZE...
// makes FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each size, the same picture the program shows.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

#include "resources/vx7_icon_picture.h"

namespace {

// Appends the value as four bytes, most significant first, as PNG stores numbers: 300 gives 00 00
// 01 2C.
void appendNumber(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

// A PNG chunk is the data's length, the four-letter type, the data, then the zlib CRC-32 taken
// over type and data together but not over the length.
void appendChunk(std::string& out, const char* type, const std::string& data)
{
    appendNumber(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    appendNumber(out, static_cast<uint32_t>(
                          crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGBA PNG of the picture, rows unfiltered.
std::string encodePng(int size, const std::vector<uint32_t>& pixels)
{
    // Each row starts with filter byte 0, meaning unfiltered, followed by four bytes per pixel.
    std::string rows;
    for (int y = 0; y < size; ++y) {
        rows += '\0';
        for (int x = 0; x < size; ++x) {
            uint32_t argb = pixels[static_cast<std::size_t>(y) * size + x];
            // Pixels come packed as ARGB; the shifts reorder them to R, G, B, A, so 0x80FF0000 is
            // written FF 00 00 80.
            for (int shift : {16, 8, 0, 24}) {
                rows += static_cast<char>((argb >> shift) & 0xFF);
            }
        }
    }
    // compressBound is the most that compress2 can produce, so one call always fits and the string
    // is cut to the real size afterwards. compress2 writes a zlib stream with header and checksum,
    // the form that IDAT holds.
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
                  static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION)
        != Z_OK) {
        throw std::runtime_error("compression failed");
    }
    packed.resize(packedSize);

    std::string header;
    appendNumber(header, static_cast<uint32_t>(size));
    appendNumber(header, static_cast<uint32_t>(size));
    header += std::string{8, 6, 0, 0, 0}; // depth 8, RGBA, deflate, no filter choice, not interlaced
    std::string png = "\x89PNG\r\n\x1a\n";
    // The chunks must come in this order: IHDR first, then the image data, then an empty IEND.
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

} // namespace

int main(int argc, char** argv)
{
    // At least one size must follow FOLDER and NAME; wrong use exits with 2, and any failure below
    // exits with 1.
    if (argc < 4) {
        std::fputs("usage: icon_png FOLDER NAME SIZE...\n", stderr);
        return 2;
    }
    try {
        std::filesystem::path folder = argv[1];
        std::string name = argv[2];
        for (int i = 3; i < argc; ++i) {
            // std::stoi throws on text that is no number, which ends the run with status 1; files
            // already written for earlier sizes stay.
            int size = std::stoi(argv[i]);
            // For FOLDER "icons", NAME "app" and size 48 this is icons/48x48/apps/app.png.
            auto file = folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps" / (name + ".png");
            std::filesystem::create_directories(file.parent_path());
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << encodePng(size, vx7::resources::drawIcon(size));
            // The stream is not checked after opening, so this flush is what reports a file that
            // could not be opened or written.
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + file.string());
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "icon_png: %s\n", e.what());
        return 1;
    }
    return 0;
}
