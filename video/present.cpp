#include "video/present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/settings.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

// Allocated zeroed by each run's thread, so rows no band or clear reaches
// show colour value 0.
uint8_t* frame_buffer;
uint16_t rgb565_table[256];
GXDisplayProperties display_properties = {gx_display_width, gx_display_height, 2, 2 * gx_display_width, 16,
                                          gx_format_rgb565};
uint8_t* picture_capture;
int picture_capture_width;
int frames_presented;
uint64_t* frame_hash;

uint64_t hash_bytes(uint64_t hash, const void* data, size_t size) {
    // FNV-1a over 8-byte words: fast enough for every frame of a long run.
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
    }
    for (; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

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

// Display pixels whose picture column lies outside frame_buffer (pictures
// wider than the line) are shown black.
void blit_portrait(int x0) {
    uint16_t* base = static_cast<uint16_t*>(GXBeginDraw());
    // No display memory: nothing to draw into, and no pair to close.
    if (!base) return;
    const ptrdiff_t xs = display_properties.cbxPitch >> 1;
    const ptrdiff_t ys = display_properties.cbyPitch >> 1;
    const int from = x0 + portrait_skip;
    const int lo = std::clamp(-from, 0, portrait_columns);
    const int hi = std::clamp(frame_pitch - from, lo, portrait_columns);
    for (int c = 0; c < portrait_rows; ++c) {
        uint16_t* dst = base + (portrait_top + c) * ys;
        const uint8_t* src = frame_buffer + c * frame_pitch;
        int i = 0;
        for (; i < lo; ++i) dst[i * xs] = 0;
        for (; i < hi; ++i) dst[i * xs] = rgb565_table[src[from + i]];
        for (; i < portrait_columns; ++i) dst[i * xs] = 0;
    }
    GXEndDraw();
}

// A picture wider than the display's 320 rows shows its middle 320 pixels;
// pixels outside frame_buffer are left out. Only rows 0-319 are written.
void blit_landscape(int x0, int width) {
    uint16_t* base = static_cast<uint16_t*>(GXBeginDraw());
    if (!base) return;
    const ptrdiff_t xs = display_properties.cbxPitch >> 1;
    const ptrdiff_t ys = display_properties.cbyPitch >> 1;
    const int top = (gx_display_height - 1) - ((gx_display_height - 1) - width) / 2;
    const int k_lo = std::max({0, top - (gx_display_height - 1), -x0});
    const int k_hi = std::min({width - 2, top, frame_pitch - 1 - x0});
    int i = 0;
    if (xs == 1) {
        // Picture lines i to i + 3 are four neighbouring pixels of each
        // display row: the rotation goes down the display in strips of
        // four, with one 8-byte store per display row instead of four
        // scattered ones.
        for (; i + 4 <= landscape_lines; i += 4) {
            const uint8_t* src = frame_buffer + i * frame_pitch + x0;
            uint16_t* dst = base + i + (top - k_lo) * ys;
            for (int k = k_lo; k <= k_hi; ++k, dst -= ys) {
                const uint16_t quad[4] = {rgb565_table[src[k]], rgb565_table[src[frame_pitch + k]],
                                          rgb565_table[src[2 * frame_pitch + k]],
                                          rgb565_table[src[3 * frame_pitch + k]]};
                std::memcpy(dst, quad, sizeof quad);
            }
        }
    }
    for (; i < landscape_lines; ++i) {
        uint16_t* column = base + i * xs;
        const uint8_t* src = frame_buffer + i * frame_pitch + x0;
        for (int k = k_lo; k <= k_hi; ++k) column[(top - k) * ys] = rgb565_table[src[k]];
    }
    GXEndDraw();
}

void fill_picture_rows(int from, int to, uint8_t value) {
    if (!frame_buffer) return;
    const int width = picture_width();
    const int x0 = std::max((frame_pitch - width) / 2, 0);
    const int x1 = std::min((frame_pitch - width) / 2 + width, frame_pitch);
    from = std::max(from, 0);
    to = std::min(to, frame_rows);
    for (int row = from; row < to; ++row) std::memset(frame_buffer + row * frame_pitch + x0, value, x1 - x0);
}

void paint_border() {
    if (!frame_buffer) return;
    const uint8_t border = palette_map[256];
    const int width = picture_width();
    const int x0 = std::clamp((frame_pitch - width) / 2, 0, frame_pitch);
    const int x1 = std::clamp((frame_pitch - width) / 2 + width, x0, frame_pitch);
    const int window_end = std::clamp(last_line + 1, 0, frame_rows);
    for (int row = 0; row < frame_rows; ++row) {
        uint8_t* line = frame_buffer + row * frame_pitch;
        if (row < first_line || row >= window_end) {
            std::memset(line, border, frame_pitch);
            continue;
        }
        std::memset(line, border, x0);
        std::memset(line + x1, border, frame_pitch - x1);
    }
    constexpr int CR = 5;
    if (!(vdc_registers[CR] & 0xC0)) {
        // Background and sprites off: the window's undrawn lines too.
        fill_picture_rows(first_line, visible_first, border);
        fill_picture_rows(visible_end, window_end, border);
    }
}

void present_frame() {
    if (!frame_buffer) return;
    const int width = picture_width();
    const int x0 = (frame_pitch - width) / 2;
    ++frames_presented;
    paint_border();
    if (frame_hash) {
        *frame_hash = hash_bytes(*frame_hash, &width, sizeof width);
        *frame_hash = hash_bytes(*frame_hash, frame_buffer, frame_buffer_size);
    }
    if (picture_capture) {
        std::memcpy(picture_capture, frame_buffer, frame_buffer_size);
        picture_capture_width = width;
    }
    if (landscape_mode.load(std::memory_order_relaxed)) blit_landscape(x0, width);
    else blit_portrait(x0);

    // The whole window, its last line included. Windows reaching past
    // frame_buffer clear only the rows it has.
    const int from = std::clamp(first_line, 0, frame_rows);
    const int to = std::clamp(last_line + 1, from, frame_rows);
    const size_t bytes = static_cast<size_t>(to - from) * frame_pitch;
    std::memset(frame_buffer + from * frame_pitch, palette_map[0], bytes);
    std::memset(sprite_mask + from * frame_pitch, 0, bytes);
}
