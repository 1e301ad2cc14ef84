// The colour encoder's 9-bit colours (GGGRRRBBB) as 8-bit RGB: the one
// conversion every front end shows and writes. Each 3-bit level is widened
// by repeating its bits, (l << 5) | (l << 2) | (l >> 1). For three bits that
// is exactly l * 255 / 7 rounded to the nearest (0, 36, 73, 109, 146, 182,
// 219, 255): black and full white at the ends, even steps between, and no
// division in the loops that convert a picture.
#pragma once
#include <cstdint>

constexpr uint8_t colour_level8(unsigned level) {
    return uint8_t((level << 5) | (level << 2) | (level >> 1));
}

struct Rgb8 {
    uint8_t r, g, b;
};

constexpr Rgb8 colour_rgb8(uint16_t colour) {
    return Rgb8{colour_level8((colour >> 3) & 7), colour_level8((colour >> 6) & 7), colour_level8(colour & 7)};
}

// 0xFFRRGGBB, for pictures of 32-bit pixels (the top byte opaque, or unused).
constexpr uint32_t colour_xrgb8888(uint16_t colour) {
    const Rgb8 c = colour_rgb8(colour);
    return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
}

static_assert([] {
    for (unsigned l = 0; l < 8; ++l)
        if (colour_level8(l) != (l * 255 + 3) / 7) return false;
    return true;
}());
