#include <random>

#include "machine/machine.h"
#include "video/background.h"
#include "video_fixture.h"

namespace {

class BackgroundTest : public VideoTest {
protected:
    static constexpr uint8_t untouched = 0x11;

    void SetUp() override {
        VideoTest::SetUp();
        std::mt19937 rng(7);
        // Random tiles with plenty of transparent pixels, random map entries.
        for (int i = 0; i < 65536; ++i) machine.vdc.vram[i] = static_cast<uint16_t>(rng() & rng());
        for (int i = 0; i < 512; ++i) machine.vce.palette_map[i] = static_cast<uint8_t>(rng() | 1);
        derive_palette_bytes(machine.vce);
        std::fill(frame().begin(), frame().end(), untouched);
        reg(5, 0x80);
    }

    // One pixel as the chip's documentation describes it, with no cache.
    int reference_pixel(int line, int column) {
        const int x0 = (frame_pitch - machine.vdc.display_width) / 2;
        const int bx = machine.vdc.vdc_registers[7];
        const int x = column - x0;
        if (x < -(bx & 7) || x >= -(bx & 7) + 8 * (machine.vdc.display_width / 8 + 1)) return -1;
        const int px = bx + x;
        const int y = machine.vdc.vdc_registers[8] - machine.vdc.scroll_y_line + line;
        const int map_row = (y >> 3) & (machine.vdc.map_height - 1);
        const int map_col = (px >> 3) & (machine.vdc.map_width - 1);
        const uint16_t entry = machine.vdc.vram[(map_row * machine.vdc.map_width + map_col) & 0xFFFF];
        const int t = entry & 0xFFF;
        const int r = y & 7;
        const int bit = 7 - (px & 7);
        const uint16_t w01 = machine.vdc.vram[t * 16 + r];
        const uint16_t w23 = machine.vdc.vram[t * 16 + 8 + r];
        const int index = ((w01 >> bit) & 1) | ((w01 >> (bit + 8)) & 1) << 1 | ((w23 >> bit) & 1) << 2 |
                          ((w23 >> (bit + 8)) & 1) << 3;
        if (!index) return -1;
        return machine.vce.palette_map[(entry >> 12) * 16 + index];
    }

    // The same as the renderer keeps it: the colour from the decoded tile,
    // which a copy may leave behind vram, the opacity from vram itself.
    int cached_pixel(int line, int column) {
        const int x = column - (frame_pitch - machine.vdc.display_width) / 2 + (machine.vdc.vdc_registers[7] & 7);
        if (x < 0 || x >= 8 * (machine.vdc.display_width / 8 + 1)) return -1;
        const int px = (machine.vdc.vdc_registers[7] & ~7) + x;
        const int y = machine.vdc.vdc_registers[8] - machine.vdc.scroll_y_line + line;
        const int map_row = (y >> 3) & (machine.vdc.map_height - 1);
        const uint16_t entry = machine.vdc.vram[map_row * machine.vdc.map_width + ((px >> 3) & (machine.vdc.map_width - 1))];
        const int t = entry & 0xFFF, r = y & 7, bit = 7 - (px & 7);
        const uint16_t planes = machine.vdc.vram[t * 16 + r] | machine.vdc.vram[t * 16 + 8 + r];
        if (!(((planes | planes >> 8) >> bit) & 1)) return -1;
        const int i = px & 7;
        const int index = (machine.render.tile_cache[t * 8 + r] >> (i < 4 ? 8 * i + 4 : 8 * (i - 4))) & 15;
        return machine.vce.palette_map[(entry >> 12) * 16 + index];
    }

    void expect_matches_reference(int first, int last, const char* what) {
        int mismatches = 0;
        for (int line = 0; line < frame_rows; ++line) {
            for (int column = 0; column < frame_pitch; ++column) {
                int want = untouched;
                if (line >= first && line <= last) {
                    int ref = reference_pixel(line, column);
                    if (ref >= 0) want = ref;
                }
                if (pixel(line, column) != want && ++mismatches <= 5)
                    ADD_FAILURE() << what << ": line " << line << " column " << column << " got "
                                  << int(pixel(line, column)) << " want " << want;
            }
        }
    }
};

TEST_F(BackgroundTest, DecodeTilePacksNibblesInTheSpreadOrder) {
    constexpr int pixel_of_nibble[8] = {4, 0, 5, 1, 6, 2, 7, 3};
    for (int t = 0; t < 4096; t += 37) {
        decode_tile(machine, t);
        for (int r = 0; r < 8; ++r) {
            const uint16_t w01 = machine.vdc.vram[t * 16 + r];
            const uint16_t w23 = machine.vdc.vram[t * 16 + 8 + r];
            uint32_t want = 0;
            for (int n = 0; n < 8; ++n) {
                const int bit = 7 - pixel_of_nibble[n];
                const uint32_t index = ((w01 >> bit) & 1) | ((w01 >> (bit + 8)) & 1) << 1 |
                                       ((w23 >> bit) & 1) << 2 | ((w23 >> (bit + 8)) & 1) << 3;
                want |= index << (4 * n);
            }
            ASSERT_EQ(machine.render.tile_cache[t * 8 + r], want) << "tile " << t << " row " << r;
        }
    }
}

TEST_F(BackgroundTest, ScrollWrapAndStripsMatchTheMap) {
    struct Case {
        const char* name;
        uint8_t mwr, hdr;
        uint16_t bxr, byr;
        int y_line, first, last;
    };
    const Case cases[] = {
        {"32x32 unscrolled", 0x00, 0x1F, 0, 0, 0, 0, 239},
        {"fine x 3", 0x00, 0x1F, 3, 0, 0, 10, 20},
        {"fine y 5 starts with 3 lines", 0x00, 0x1F, 0, 5, 0, 0, 30},
        {"32 wide wraps at column 30", 0x00, 0x1F, 30 * 8 + 5, 0, 0, 0, 15},
        {"32 high wraps at row 32", 0x00, 0x1F, 0, 250, 0, 0, 40},
        {"64x32", 0x10, 0x1F, 0x3FF, 0x1FF, 0, 3, 200},
        {"128x32", 0x20, 0x27, 517, 77, 0, 17, 18},
        {"128x64 wide mode", 0x70, 0x2F, 1001, 300, 0, 0, 255},
        {"512 wide, every column and both overhangs", 0x30, 0x3F, 13, 9, 0, 0, 239},
        {"64x64 after a mid-frame scroll", 0x50, 0x1F, 12, 40, 119, 120, 230},
        {"one line band", 0x00, 0x1F, 7, 7, 0, 100, 100},
        {"narrowest picture", 0x00, 0x00, 6, 0, 0, 0, 50},
    };
    for (const Case& c : cases) {
        std::fill(frame().begin(), frame().end(), untouched);
        std::fill(tile_flags.begin(), tile_flags.end(), 1);
        reg(9, c.mwr);
        reg(11, c.hdr);
        reg(7, c.bxr);
        reg(8, c.byr);
        machine.vdc.scroll_y_line = c.y_line;
        // Every picture up to 512 wide lies in the frame whole, with the
        // fine-scroll overhang on either side.
        EXPECT_GE(picture_left() - 7, 0) << c.name;
        EXPECT_LE(picture_left() + machine.vdc.display_width + 7, frame_pitch) << c.name;
        render_background(machine, c.first, c.last);
        expect_matches_reference(c.first, c.last, c.name);
    }
}

TEST_F(BackgroundTest, UnsetMapSizeReadsMapRowZero) {
    // map_width and map_height are 0 until register 9 is written.
    reg(11, 0x1F);
    reg(8, 64);
    render_background(machine, 0, 20);
    expect_matches_reference(0, 20, "no MWR yet");
}

TEST_F(BackgroundTest, FirstPictureColumnShowsTheFineScrolledPixel) {
    std::fill(vram_words.begin(), vram_words.end(), 0);
    for (int r = 0; r < 8; ++r) machine.vdc.vram[16 + r] = 0x0010;   // tile 1: only pixel 3 opaque (colour 1)
    machine.vdc.vram[0] = 1;
    colour(1, 0x42);
    reg(9, 0x00);
    reg(11, 0x1F);
    reg(7, 3);
    render_background(machine, 0, 0);
    EXPECT_EQ(pixel(0, picture_left()), 0x42);
    EXPECT_EQ(pixel(0, picture_left() - 1), untouched);
}

TEST_F(BackgroundTest, WrittenTileIsDecodedAgainAndHiddenLayerDrawsNothing) {
    std::fill(vram_words.begin(), vram_words.end(), 0);
    reg(9, 0x00);
    reg(11, 0x1F);
    colour(1, 0x42);
    colour(2, 0x24);
    for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1000 + r] = 0x0080;   // tile 0x100, pixel 0 colour 1
    for (int c = 0; c < 32; ++c) machine.vdc.vram[c] = 0x100;
    render_background(machine, 0, 0);
    EXPECT_EQ(pixel(0, picture_left()), 0x42);
    EXPECT_EQ(machine.render.tile_dirty[0x100], 0);
    reg(0, 0x1000);   // the port marks the tile
    vdc_write(machine, 0, 2);
    vdc_write(machine, 2, 0x00);
    vdc_write(machine, 3, 0x80);   // plane 1: colour 2
    render_background(machine, 0, 0);
    EXPECT_EQ(pixel(0, picture_left()), 0x24);

    std::fill(frame().begin(), frame().end(), untouched);
    reg(5, 0x40);
    render_background(machine, 0, 255);
    EXPECT_TRUE(std::all_of(frame().begin(), frame().end(), [](uint8_t v) { return v == untouched; }));
}

// A band drawn after vram changed under tiles already decoded: a port write
// marks its tile, a copy only the whole tiles it spans, and what is drawn
// keeps the colours decoded and the opacity of vram as it stands.
TEST_F(BackgroundTest, ChangesAfterDecodingShowInTheNextBand) {
    struct Case {
        const char* name;
        int source, length, tile_offset;   // a copy; length 0: one port write
    };
    const Case cases[] = {
        {"port write", 0, 0, 3},
        {"copy of part of a tile", 0x5000, 10, 3},
        {"copy across three tiles", 0x6008, 40, 5},
        {"copy over its own words", -1, 24, 2},
    };
    reg(9, 0x00);
    reg(11, 0x1F);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(tile_flags.begin(), tile_flags.end(), 1);
        render_background(machine, 0, 7);
        const uint16_t target = static_cast<uint16_t>((machine.vdc.vram[5] & 0xFFF) * 16 + c.tile_offset);
        if (c.length == 0) {
            reg(0, target);
            reg(2, static_cast<uint16_t>(~machine.vdc.vram[target]));
        } else {
            reg(16, static_cast<uint16_t>(c.source < 0 ? target - 3 : c.source));
            reg(17, target);
            reg(18, static_cast<uint16_t>(c.length - 1));
        }
        std::fill(frame().begin(), frame().end(), untouched);
        render_background(machine, 0, 7);
        int mismatches = 0;
        for (int line = 0; line < 8; ++line)
            for (int column = 0; column < frame_pitch; ++column) {
                const int ref = cached_pixel(line, column);
                const int want = ref < 0 ? untouched : ref;
                if (pixel(line, column) != want && ++mismatches <= 5)
                    ADD_FAILURE() << "line " << line << " column " << column << " got " << int(pixel(line, column))
                                  << " want " << want;
            }
    }
}

// Every display width the register can give, with every line and the
// margins: writes stay inside frame_buffer and agree with the map where
// they land. A fine scroll of 2 leaves the 568-pixel picture's last tile
// hanging over the right edge alone.
TEST_F(BackgroundTest, EveryDisplayWidthStaysInsideTheLine) {
    reg(9, 0x30);
    for (const int scroll : {5, 2}) {
        reg(7, static_cast<uint16_t>(scroll));
        for (int hdr = 0; hdr < 256; hdr += 5) {
            std::fill(frame().begin(), frame().end(), untouched);
            reg(11, static_cast<uint16_t>(hdr));
            render_background(machine, -10, 300);
            expect_matches_reference(0, 255, "wide");
            if (HasFailure()) return;
        }
    }
}

// The rows drawn eight pixels at a time and those drawn one at a time agree:
// every mask a row can have, every colour of every palette, bands of one
// line and of several, onto rows already cleared and rows still to clear.
TEST_F(BackgroundTest, WideRowsDrawWhatSinglePixelsDraw) {
    if (!use_wide_rows(machine, true)) GTEST_SKIP() << "the host has no byte shuffles";
    // Tile t's row r has mask (t * 8 + r) & 0xFF and colours 1 to 15 in
    // turn; the 64x64 map (words 0 to 4095) shows tiles 256 onwards with
    // every palette.
    for (int t = 256; t < 4096; ++t)
        for (int r = 0; r < 8; ++r) {
            const int m = (t * 8 + r) & 0xFF;
            uint16_t w01 = 0, w23 = 0;
            for (int x = 0; x < 8; ++x) {
                if (!(m & (0x80 >> x))) continue;
                const int index = 1 + (t + r + x) % 15, bit = 7 - x;
                w01 |= static_cast<uint16_t>((index & 1) << bit | (index >> 1 & 1) << (bit + 8));
                w23 |= static_cast<uint16_t>((index >> 2 & 1) << bit | (index >> 3 & 1) << (bit + 8));
            }
            machine.vdc.vram[t * 16 + r] = w01;
            machine.vdc.vram[t * 16 + 8 + r] = w23;
        }
    for (int i = 0; i < 4096; ++i) machine.vdc.vram[i] = static_cast<uint16_t>((i % 16) << 12 | (256 + i * 37 % 3840));
    std::mt19937 rng(3);
    for (int i = 0; i < 256; ++i) colour(i, static_cast<uint16_t>(rng()));
    reg(9, 0x50);
    reg(11, 0x3F);
    reg(7, 13);
    reg(8, 5);
    const auto draw = [&](bool wide) {
        EXPECT_TRUE(use_wide_rows(machine, wide));
        std::vector<uint16_t> frames;
        for (const bool over : {false, true}) {
            std::fill(frame().begin(), frame().end(), untouched);
            if (over) present_frame(machine);   // the window's rows become due to be cleared
            for (int line = 0; line < 100; ++line) render_background(machine, line, line);
            for (int line = 100; line < 256; line += 13) render_background(machine, line, std::min(line + 12, 255));
            frames.insert(frames.end(), frame().begin(), frame().end());
        }
        return frames;
    };
    const std::vector<uint16_t> one_at_a_time = draw(false);
    const std::vector<uint16_t> eight_at_a_time = draw(true);
    EXPECT_TRUE(one_at_a_time == eight_at_a_time);
}

// A colour written between two bands is drawn by the second.
TEST_F(BackgroundTest, ColourWrittenBetweenBandsShowsInTheNext) {
    std::fill(vram_words.begin(), vram_words.end(), 0);
    for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1000 + r] = 0xFFFF;   // tile 0x100: colour 3 throughout
    for (int c = 0; c < 32; ++c) machine.vdc.vram[c] = 0x5100;          // palette 5
    reg(9, 0x00);
    reg(11, 0x1F);
    colour(5 * 16 + 3, 0x1C7);
    render_background(machine, 0, 0);
    colour(5 * 16 + 3, 0x038);
    render_background(machine, 1, 1);
    EXPECT_EQ(pixel(0, picture_left() + 9), 0x1C7);
    EXPECT_EQ(pixel(1, picture_left() + 9), 0x038);
}

}  // namespace
