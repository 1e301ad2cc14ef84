// Video state of a run without a card: the run's memories point at buffers
// of the test, and every device register starts as a reset leaves it.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/cartridge.h"
#include "machine/settings.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

class VideoTest : public ::testing::Test {
protected:
    std::vector<uint16_t> vram_words = std::vector<uint16_t>(65536, 0);
    std::vector<uint32_t> tiles = std::vector<uint32_t>(4096 * 8, 0xDEADBEEF);
    std::vector<uint32_t> patterns = std::vector<uint32_t>(1024 * 32, 0xDEADBEEF);
    std::vector<uint8_t> tile_flags = std::vector<uint8_t>(4096, 1);
    std::vector<uint8_t> pattern_flags = std::vector<uint8_t>(1024, 1);
    std::vector<uint8_t> frame = std::vector<uint8_t>(frame_buffer_size, 0);
    uint16_t* saved_vram = nullptr;
    uint32_t* saved_tile_cache = nullptr;
    uint32_t* saved_pattern_cache = nullptr;
    uint8_t* saved_tile_dirty = nullptr;
    uint8_t* saved_pattern_dirty = nullptr;
    uint8_t* saved_frame_buffer = nullptr;

    void SetUp() override {
        saved_vram = vram;
        saved_tile_cache = tile_cache;
        saved_pattern_cache = pattern_cache;
        saved_tile_dirty = tile_dirty;
        saved_pattern_dirty = pattern_dirty;
        saved_frame_buffer = frame_buffer;
        vram = vram_words.data();
        tile_cache = tiles.data();
        pattern_cache = patterns.data();
        tile_dirty = tile_flags.data();
        pattern_dirty = pattern_flags.data();
        frame_buffer = frame.data();

        std::memset(vdc_registers, 0, sizeof vdc_registers);
        vdc_select = 0;
        vdc_status = 0;
        vram_write_latch = 0;
        satb_pending = 0;
        map_width = map_height = display_width = 0;
        vram_increment = 1;
        scroll_changed = 0;
        scroll_y_line = saved_scroll_y_line = 0;
        scanline = 0;
        first_line = 0;
        last_line = 255;
        vblank_deferred = 0;
        band_start = 0;
        skip_counter = 0;
        std::memset(satb, 0, sizeof satb);
        std::memset(colour_table, 0, sizeof colour_table);
        std::memset(palette_map, 0, sizeof palette_map);
        colour_address = 0;
        std::memset(sprite_mask, 0, sizeof sprite_mask);
        fill_rgb565_table();
        frame_skip.store(1);
        landscape_mode.store(1);
    }

    void TearDown() override {
        vram = saved_vram;
        tile_cache = saved_tile_cache;
        pattern_cache = saved_pattern_cache;
        tile_dirty = saved_tile_dirty;
        pattern_dirty = saved_pattern_dirty;
        frame_buffer = saved_frame_buffer;
        frame_skip.store(2);
        landscape_mode.store(1);
    }

    static void reg(int r, uint16_t v) {
        vdc_write(0, static_cast<uint8_t>(r));
        vdc_write(2, static_cast<uint8_t>(v));
        vdc_write(3, static_cast<uint8_t>(v >> 8));
    }
    static void colour(int index, uint16_t value) {
        vce_write(2, static_cast<uint8_t>(index));
        vce_write(3, static_cast<uint8_t>(index >> 8));
        vce_write(4, static_cast<uint8_t>(value));
        vce_write(5, static_cast<uint8_t>(value >> 8));
    }
    uint8_t& pixel(int row, int column) { return frame[row * frame_pitch + column]; }
    static int picture_left() { return (frame_pitch - display_width) / 2; }
};
