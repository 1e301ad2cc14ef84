#include "video/present.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "machine/machine.h"

void mark_caches_dirty() {
    std::memset(machine.render.tile_dirty, 1, sizeof machine.render.tile_dirty);
    std::memset(machine.render.pattern_dirty, 1, sizeof machine.render.pattern_dirty);
}

void present_frame() {
    FrameOutput& out = machine.output;
    out.presented = true;
    out.picture_width = picture_width();
    std::memcpy(out.picture, machine.render.frame_buffer, sizeof out.picture);

    // Windows reaching past frame_buffer clear only the rows it has.
    const int from = std::clamp(machine.scan.first_line, 0, frame_rows);
    const int to = std::clamp(machine.scan.last_line, from, frame_rows);
    const size_t count = static_cast<size_t>(to - from) * frame_pitch;
    std::fill_n(machine.render.frame_buffer + from * frame_pitch, count, machine.vce.palette_map[0]);
    std::memset(machine.render.sprite_mask + from * frame_pitch, 0, count);
}
