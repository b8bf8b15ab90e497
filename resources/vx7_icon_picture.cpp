#include "resources/vx7_icon_picture.h"

namespace vx7::resources {

namespace {

constexpr uint32_t transparent = 0x00000000;
constexpr uint32_t blue = 0xFF1F4E8C;
constexpr uint32_t lightBlue = 0xFF5B8FD0;
constexpr uint32_t white = 0xFFFFFFFF;

// Inside the square with corners rounded by a radius of a fifth of its size.
bool insideRoundedSquare(int size, int x, int y)
{
    int radius = size / 5;
    int cx = x < radius ? radius : (x >= size - radius ? size - radius - 1 : x);
    int cy = y < radius ? radius : (y >= size - radius ? size - radius - 1 : y);
    int dx = x - cx;
    int dy = y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

uint32_t pixel(int size, int x, int y)
{
    if (!insideRoundedSquare(size, x, y)) {
        return transparent;
    }
    // Proportions on a grid of 16 (the scalable picture uses the same grid).
    int gx = x * 16 / size;
    int gy = y * 16 / size;
    bool bar = gy >= 3 && gy <= 4 && gx >= 3 && gx <= 12;
    bool stem = gy >= 5 && gy <= 12 && gx >= 7 && gx <= 8;
    if (bar || stem) {
        return white;
    }
    return gy >= 14 ? lightBlue : blue;
}

} // namespace

std::vector<uint32_t> drawIcon(int size)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            pixels[static_cast<std::size_t>(y) * size + x] = pixel(size, x, y);
        }
    }
    return pixels;
}

} // namespace vx7::resources
