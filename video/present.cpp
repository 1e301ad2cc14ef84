#include "video/present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/machine.h"

void mark_caches_dirty() {
    std::memset(machine.render.tile_dirty, 1, sizeof machine.render.tile_dirty);
    std::memset(machine.render.pattern_dirty, 1, sizeof machine.render.pattern_dirty);
}

void fill_picture_rows(int from, int to, uint16_t colour) {
    uint16_t* frame = machine.render.frame_buffer();
    const int width = picture_width();
    const int x0 = std::max((frame_pitch - width) / 2, 0);
    const int x1 = std::min((frame_pitch - width) / 2 + width, frame_pitch);
    from = std::max(from, 0);
    to = std::min(to, frame_rows);
    for (int row = from; row < to; ++row) std::fill(frame + row * frame_pitch + x0, frame + row * frame_pitch + x1, colour);
}

void paint_border() {
    const Scanline& scan = machine.scan;
    const uint16_t border = machine.vce.palette_map[256];
    const int width = picture_width();
    const int x0 = std::clamp((frame_pitch - width) / 2, 0, frame_pitch);
    const int x1 = std::clamp((frame_pitch - width) / 2 + width, x0, frame_pitch);
    const int window_end = std::clamp(scan.last_line + 1, 0, frame_rows);
    for (int row = 0; row < frame_rows; ++row) {
        uint16_t* line = machine.render.frame_buffer() + row * frame_pitch;
        if (row < scan.first_line || row >= window_end) {
            std::fill(line, line + frame_pitch, border);
            continue;
        }
        std::fill(line, line + x0, border);
        std::fill(line + x1, line + frame_pitch, border);
    }
    constexpr int CR = 5;
    if (!(machine.vdc.vdc_registers[CR] & 0xC0)) {
        // Background and sprites off: the window's undrawn lines too.
        fill_picture_rows(scan.first_line, scan.visible_first, border);
        fill_picture_rows(scan.visible_end, window_end, border);
    }
}

uint64_t hash_bytes(uint64_t hash, const void* data, size_t size) {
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

void present_frame() {
    FrameOutput& out = machine.output;
    Renderer& render = machine.render;
    out.presented = true;
    out.picture_width = picture_width();
    paint_border();
    render.drawing ^= 1;
    out.picture = render.picture();

    // The next frame starts from the picture with the whole window cleared,
    // its last line included: the rows outside it are the picture's. Windows
    // reaching past the frame clear only the rows it has.
    const int from = std::clamp(machine.scan.first_line, 0, frame_rows);
    const int to = std::clamp(machine.scan.last_line + 1, from, frame_rows);
    uint16_t* next = render.frame_buffer();
    std::copy_n(out.picture, from * frame_pitch, next);
    std::copy(out.picture + to * frame_pitch, out.picture + frame_buffer_size, next + to * frame_pitch);
    const size_t count = static_cast<size_t>(to - from) * frame_pitch;
    std::fill_n(next + from * frame_pitch, count, machine.vce.palette_map[0]);
    for (int row = from; row < to; ++row)
        if (render.mask_rows_marked[row]) {
            render.mask_rows_marked[row] = 0;
            std::memset(render.sprite_mask + row * frame_pitch, 0, frame_pitch);
        }
}
