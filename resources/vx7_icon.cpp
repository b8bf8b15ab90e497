// The program's icon in the resources, at each size it comes in.

#include <array>
#include <cstdint>
#include <vector>

#include "resources/vx7_icon_picture.h"
#include "winapi/resources.h"

namespace {

constexpr std::array sizes{16, 32, 48, 64, 128, 256};

struct Icon {
    Icon()
    {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            pixels[i] = vx7::resources::drawIcon(sizes[i]);
            images[i] = winapi::resources::IconImage{sizes[i], pixels[i]};
        }
    }

    std::array<std::vector<uint32_t>, sizes.size()> pixels;
    std::array<winapi::resources::IconImage, sizes.size()> images;
};

const Icon icon;

// The same picture in both languages of the program's resources.
const winapi::resources::IconGroup danishIcon{100, 0x0406, icon.images};
const winapi::resources::IconGroup englishIcon{100, 0x0409, icon.images};

[[maybe_unused]] const bool iconsAdded =
    winapi::resources::addIcon(danishIcon) && winapi::resources::addIcon(englishIcon);

} // namespace
