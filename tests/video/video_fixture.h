// Video state of a run without a card: the run's memories point at buffers
// of the test, and every device register starts as a reset leaves it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "machine/machine.h"
#include "machine/cartridge.h"
#include "frontend/handheld_view.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

class VideoTest : public ::testing::Test {
protected:
    // The test's own machine, every device zeroed as a reset leaves it: a
    // machine as made holds no defined state until a card is loaded.
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    // The machine's own memories, under the names the tests use.
    std::span<uint16_t> vram_words{machine.vdc.vram};
    std::span<uint32_t> tiles{machine.render.tile_cache};
    std::span<uint32_t> patterns{machine.render.pattern_cache};
    std::span<uint8_t> tile_flags{machine.render.tile_dirty};
    std::span<uint8_t> pattern_flags{machine.render.pattern_dirty};

    void SetUp() override {
        machine.vdc = Vdc{};
        machine.vce = Vce{};
        machine.scan = Scanline{};
        machine.render = Renderer{};
        std::fill(tiles.begin(), tiles.end(), 0xDEADBEEF);
        std::fill(patterns.begin(), patterns.end(), 0xDEADBEEF);
        std::fill(tile_flags.begin(), tile_flags.end(), 1);
        std::fill(pattern_flags.begin(), pattern_flags.end(), 1);
        machine.input = FrameInput{};
        machine.output.presented = false;
        fill_rgb565_table();
    }

    void reg(int r, uint16_t v) {
        vdc_write(machine, 0, static_cast<uint8_t>(r));
        vdc_write(machine, 2, static_cast<uint8_t>(v));
        vdc_write(machine, 3, static_cast<uint8_t>(v >> 8));
    }
    void colour(int index, uint16_t value) {
        vce_write(machine, 2, static_cast<uint8_t>(index));
        vce_write(machine, 3, static_cast<uint8_t>(index >> 8));
        vce_write(machine, 4, static_cast<uint8_t>(value));
        vce_write(machine, 5, static_cast<uint8_t>(value >> 8));
    }
    // The frame being drawn, whichever of the two buffers that is now, with
    // the clear a presentation put off done.
    std::span<uint16_t> frame() {
        settle_frame(machine.render);
        return {machine.render.frame_buffer(), size_t(frame_buffer_size)};
    }
    uint16_t& pixel(int row, int column) { return frame()[row * frame_pitch + column]; }
    int picture_left() const { return (frame_pitch - machine.vdc.display_width) / 2; }
};
