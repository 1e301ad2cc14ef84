// What the controller cards show: fifteen cells, each lit or dark, and the
// mouse card's sprite, read from a picture of 9-bit colours.
#pragma once
#include <cstdint>
#include <vector>

#include "video/present.h"

namespace controls {

constexpr uint16_t lit = 0x1FF, dark = 0x092, sprite = 0x1F8;

// Cell k (1-15) at the middle of its 16 x 16 pixels; picture holds
// frame_pitch-wide rows, the display's first line at row first_line.
inline uint16_t cell(const std::vector<uint16_t>& picture, int first_line, int width, int k) {
    const int x = ((k - 1) % 8) * 32 + 8 + 8, y = ((k - 1) / 8) * 32 + 16 + 8;
    return picture[size_t(first_line + y) * frame_pitch + (frame_pitch - width) / 2 + x];
}

// The lit cells as bits (bit k - 1 for cell k); -1 when a cell is neither.
inline int lit_cells(const std::vector<uint16_t>& picture, int first_line, int width) {
    int bits = 0;
    for (int k = 1; k <= 15; ++k) {
        const uint16_t c = cell(picture, first_line, width, k);
        if (c == lit) bits |= 1 << (k - 1);
        else if (c != dark) return -1;
    }
    return bits;
}

struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;
};
// Where the sprite's colour shows, in display pixels.
inline Box sprite_box(const std::vector<uint16_t>& picture, int first_line, int width) {
    Box b;
    for (int y = 0; y + first_line < frame_rows; ++y)
        for (int x = 0; x < width; ++x)
            if (picture[size_t(first_line + y) * frame_pitch + (frame_pitch - width) / 2 + x] == sprite) {
                if (b.left < 0 || x < b.left) b.left = x;
                if (b.top < 0) b.top = y;
                if (x > b.right) b.right = x;
                b.bottom = y;
            }
    return b;
}

}  // namespace controls
