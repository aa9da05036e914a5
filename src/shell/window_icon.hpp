#pragma once

#include <cstdint>
#include <span>

namespace tavrel {

inline constexpr int window_icon_size = 32;

// The default window icon: 32 × 32 RGBA, rows top to bottom, fully opaque: two white
// slanted strokes on violet (#6C03FC). Stored in the program, 4,096 bytes.
std::span<std::uint8_t const, 4096> window_icon_rgba();

}
