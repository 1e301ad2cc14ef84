#include "frontend/handheld_view.h"

#include <algorithm>
#include <cstddef>

uint16_t rgb565_table[256];

namespace {

constexpr int portrait_top = 25;       // display rows above the portrait image
constexpr int portrait_rows = 229;
constexpr int portrait_columns = 240;
constexpr int portrait_skip = 8;       // picture columns hidden at the left
constexpr int landscape_lines = 240;

}  // namespace

void fill_rgb565_table() {
    for (int v = 255; v >= 1; --v) {
        int red = (v >> 2) & 7;
        int green = (v >> 5) & 7;
        int blue2 = v & 3;
        rgb565_table[v] = static_cast<uint16_t>((red << 13) | (green << 8) | (blue2 << 3));
    }
}

// Display pixels whose picture column lies outside the picture (pictures
// wider than the line) are shown black.
void blit_portrait(const uint16_t* picture, int x0, uint16_t* base) {
    if (!base) return;
    constexpr ptrdiff_t xs = 1, ys = handheld_columns;
    const int from = x0 + portrait_skip;
    const int lo = std::clamp(-from, 0, portrait_columns);
    const int hi = std::clamp(frame_pitch - from, lo, portrait_columns);
    for (int c = 0; c < portrait_rows; ++c) {
        uint16_t* dst = base + (portrait_top + c) * ys;
        const uint16_t* src = picture + c * frame_pitch;
        int i = 0;
        for (; i < lo; ++i) dst[i * xs] = 0;
        for (; i < hi; ++i) dst[i * xs] = rgb565_table[pixel_value(src[from + i])];
        for (; i < portrait_columns; ++i) dst[i * xs] = 0;
    }
}

// A picture wider than the display's 320 rows shows its middle 320 pixels;
// pixels outside the picture are left out. Only rows 0-319 are written.
void blit_landscape(const uint16_t* picture, int x0, int width, uint16_t* base) {
    if (!base) return;
    constexpr ptrdiff_t xs = 1, ys = handheld_columns;
    const int top = (handheld_rows - 1) - ((handheld_rows - 1) - width) / 2;
    const int k_lo = std::max({0, top - (handheld_rows - 1), -x0});
    const int k_hi = std::min({width - 2, top, frame_pitch - 1 - x0});
    // In tiles, so that the reads along picture rows and the writes along
    // display rows both stay within a few cache lines.
    constexpr int tile = 16;
    for (int i0 = 0; i0 < landscape_lines; i0 += tile) {
        const int i1 = std::min(i0 + tile, landscape_lines);
        for (int k0 = k_lo; k0 <= k_hi; k0 += tile) {
            const int k1 = std::min(k0 + tile - 1, k_hi);
            for (int k = k0; k <= k1; ++k) {
                uint16_t* row = base + (top - k) * ys;
                const uint16_t* src = picture + x0 + k;
                for (int i = i0; i < i1; ++i) row[i * xs] = rgb565_table[pixel_value(src[i * frame_pitch])];
            }
        }
    }
}

void show_picture(const FrameOutput& frame, int landscape, uint16_t* display) {
    const int width = frame.picture_width;
    const int x0 = (frame_pitch - width) / 2;
    if (landscape) blit_landscape(frame.picture, x0, width, display);
    else blit_portrait(frame.picture, x0, display);
}

void upright_view(const uint16_t* display, int landscape, uint16_t* upright) {
    if (!landscape) {
        std::copy(display, display + handheld_pixels, upright);
        return;
    }
    for (int y = 0; y < handheld_columns; ++y)
        for (int x = 0; x < handheld_rows; ++x)
            upright[y * handheld_rows + x] =
                display[landscape_source_row(x, y) * handheld_columns + landscape_source_column(x, y)];
}

uint8_t stylus_buttons(int x, int y, int landscape) {
    const bool live = landscape ? y <= 40 : (y >= 253 && y <= 320);
    if (!live || x < 0 || x > 240) return 0;
    return uint8_t((x <= 160 ? 0x01 : 0) | (x >= 81 ? 0x02 : 0));
}
