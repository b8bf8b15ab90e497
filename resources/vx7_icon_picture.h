#pragma once

// The program's icon as a picture: a white letter T on a rounded blue square, with a lighter band
// along the bottom, drawn for a size in pixels. The window, the tray and the About dialog show it
// from the program's resources; the desktop's menu shows the same picture, installed as files.

#include <cstdint>
#include <vector>

namespace vx7::resources {

// `size` x `size` pixels, row by row from the top, as 0xAARRGGBB.
std::vector<uint32_t> drawIcon(int size);

} // namespace vx7::resources
