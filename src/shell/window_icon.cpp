#include "shell/window_icon.hpp"

#include <array>

namespace tavrel {

namespace {

// Is (x, y) on one of the two strokes? Each runs from bottom left to top right.
constexpr bool on_stroke(int x, int y)
{
    if (y < 6 || y > 25)
        return false;
    for (int base : { 7, 16 }) {
        int centre2 = 2 * base + (25 - y); // twice the stroke's centre column at this row
        int d = 2 * x + 1 - centre2;
        if (d >= -5 && d <= 5)
            return true;
    }
    return false;
}

constexpr std::array<std::uint8_t, 4096> make_pixels()
{
    std::array<std::uint8_t, 4096> px {};
    for (int y = 0; y < window_icon_size; ++y)
        for (int x = 0; x < window_icon_size; ++x) {
            auto* p = &px[static_cast<std::size_t>((y * window_icon_size + x) * 4)];
            bool white = on_stroke(x, y);
            p[0] = white ? 0xFF : 0x6C;
            p[1] = white ? 0xFF : 0x03;
            p[2] = white ? 0xFF : 0xFC;
            p[3] = 0xFF;
        }
    return px;
}

constexpr std::array<std::uint8_t, 4096> pixels = make_pixels();

}

std::span<std::uint8_t const, 4096> window_icon_rgba()
{
    return pixels;
}

}
