/*
 * Checks sprite drawing against a slow model that works out each pixel from the sprite table, VRAM
 * and registers. A test sets the registers, fills VRAM and the table, draws rows with draw_band,
 * then compares the frame, either whole through expect_band or at chosen pixels. expect_band gets
 * each colour from reference_pixel, which layers what sprite_index and background_index find at
 * that place. The model reads the same machine state as the drawing does, so nothing may change
 * between drawing and comparing.
 */
#include <random>

#include "machine/machine.h"
#include "video/background.h"
#include "reference.h"
#include "video_fixture.h"

namespace {

class SpritesTest : public VideoTest {
protected:
    // What the frame is filled with before drawing. The model starts from it too, so a pixel that
    // no layer covers, or that lies outside the band, must still hold it.
    static constexpr uint8_t untouched = 0x11;

    void SetUp() override {
        VideoTest::SetUp();
        std::fill(frame().begin(), frame().end(), untouched);
        // Steps of 7 in a byte give neighbouring colour indices different values: entry 1 is 10,
        // entry 2 is 17.
        for (int i = 0; i < 512; ++i) machine.vce.palette_map[i] = static_cast<uint8_t>(i * 7 + 3);
        derive_palette_bytes(machine.vce);
        reg(11, 0x1F);
        reg(9, 0x00);
    }

    // A table entry decoded: x and y count from the picture's corner and may be negative, wide is
    // 1 for two columns, blocks is the height in 16-row units, and p is the first pattern.
    struct Box { int x, y, wide, blocks, p; bool hflip, vflip; };
    Box box_of(int n) {
        const uint16_t* e = &machine.scan.satb[n * 4];
        Box b;
        b.y = (e[0] & 0x3FF) - 64;
        b.x = (e[1] & 0x3FF) - 32;
        b.wide = (e[3] >> 8) & 1;
        const int code = (e[3] >> 12) & 3;
        // Height codes 0, 1, 2 and 3 give 1, 2, 4 and 4 blocks: code 2 becomes 2 | 1 = 3, plus 1.
        b.blocks = (code | (code >> 1)) + 1;
        // Larger sprites start on an aligned pattern, so the bits that choose a cell within the
        // sprite are cleared. For 32 x 64 the mask is 1 + 2 * 3 = 7, and 0x207 becomes 0x200.
        // Adding a cell's offset later can then never carry past pattern 0x3FF, which keeps the
        // reads inside VRAM.
        b.p = ((e[2] >> 1) & ~(b.wide + 2 * (b.blocks - 1))) & 0x3FF;
        b.hflip = e[3] & 0x800;
        b.vflip = e[3] & 0x8000;
        return b;
    }

    // Colour index of sprite n at a frame position, straight from its planes.
    int sprite_index(int n, int line, int column) {
        const Box b = box_of(n);
        const int width = 16 * (b.wide + 1), height = 16 * b.blocks;
        // A sprite ending exactly at the picture's left edge is kept, since x + width is 0 there,
        // and shows in the margin. One pixel further left it is dropped whole.
        if (b.x >= machine.vdc.display_width || b.x + width < 0) return 0;
        // The picture is centred in the frame's pitch, so the left margin comes off before the
        // sprite's own x.
        int sx = column - ((frame_pitch - machine.vdc.display_width) / 2 + b.x);
        int sy = line - b.y;
        if (sx < 0 || sx >= width || sy < 0 || sy >= height) return 0;
        // The flips mirror the whole sprite, not each cell: in a 32-wide one, sx 3 becomes 28 and
        // so reads the second column of patterns.
        if (b.hflip) sx = width - 1 - sx;
        if (b.vflip) sy = height - 1 - sy;
        // With the limit off, 128 columns are enough for all 64 sprites at two each, so nothing is
        // cut.
        const SpriteFetch f = machine.input.sprite_limit ? sprite_fetch_limits(machine) : SpriteFetch{64, 128};
        // This must follow the flip, because columns are fetched in pattern order: a mirrored wide
        // sprite with one column left shows it on the right.
        if ((sx >> 4) >= reference_columns_fetched(machine.scan.satb, n, line, f.searched, f.columns)) return 0;
        // Rows of cells are two patterns apart even in a narrow sprite. For sx 20 and sy 35 the
        // pattern is p + 1 + 4.
        const int q = b.p + (sx >> 4) + 2 * (sy >> 4);
        const int bit = 15 - (sx & 15);
        int index = 0;
        // A pattern is 64 words, four planes of 16 rows, with bit 15 the leftmost pixel. Plane k
        // supplies bit k of the index.
        for (int k = 0; k < 4; ++k) index |= ((machine.vdc.vram[q * 64 + 16 * k + (sy & 15)] >> bit) & 1) << k;
        return index;
    }

    // Colour index of the background at a frame position, 0 where there is none; pal is set only
    // when a tile is looked up.
    int background_index(int line, int column, int& pal) {
        const int bx = machine.vdc.vdc_registers[7];
        const int px = bx + column - (frame_pitch - machine.vdc.display_width) / 2;
        // Tiles are drawn whole, one more than the width holds, starting with the one under the
        // left edge. At 256 wide and scroll 3 that covers picture columns -3 to 260, so the
        // background reaches into the margins. The lower bound also keeps px from going negative.
        if (px - bx < -(bx & 7) || px - bx >= -(bx & 7) + 8 * (machine.vdc.display_width / 8 + 1)) return 0;
        const int y = machine.vdc.vdc_registers[8] + line;
        // The masks wrap the map around and need its width and height to be powers of two.
        const uint16_t entry = machine.vdc.vram[((y >> 3) & (machine.vdc.map_height - 1)) * machine.vdc.map_width + ((px >> 3) & (machine.vdc.map_width - 1))];
        pal = entry >> 12;
        const int t = entry & 0xFFF, r = y & 7, bit = 7 - (px & 7);
        // A tile is 16 words: the first eight hold planes 0 and 1 in their low and high bytes, the
        // last eight planes 2 and 3.
        const uint16_t w01 = machine.vdc.vram[t * 16 + r], w23 = machine.vdc.vram[t * 16 + 8 + r];
        return ((w01 >> bit) & 1) | ((w01 >> (bit + 8)) & 1) << 1 | ((w23 >> bit) & 1) << 2 |
               ((w23 >> (bit + 8)) & 1) << 3;
    }

    // The pixel a band leaves: the lowest-numbered opaque behind-class
    // sprite, covered by an opaque background, covered by the lowest-numbered
    // opaque in-front sprite numbered below that behind-class sprite.
    int reference_pixel(int line, int column) {
        int behind = -1, front = -1, behind_index = 0, front_index = 0;
        if (machine.vdc.vdc_registers[5] & 0x40) {
            // Ascending order matters: the first opaque sprite of each class is its
            // lowest-numbered one.
            for (int n = 0; n < 64; ++n) {
                const int index = sprite_index(n, line, column);
                if (!index) continue;
                const bool in_front = machine.scan.satb[n * 4 + 3] & 0x80;
                if (!in_front && behind < 0) { behind = n; behind_index = index; }
                // Once a behind-class sprite is found, later in-front ones lose, even where the
                // background then covers that sprite: with 3 behind, 10 in front and an opaque
                // tile, the tile shows.
                if (in_front && front < 0 && (behind < 0 || n < behind)) { front = n; front_index = index; }
            }
        }
        int value = untouched;
        if (behind >= 0) value = machine.vce.palette_map[256 + 16 * (machine.scan.satb[behind * 4 + 3] & 15) + behind_index];
        int pal = 0;
        if (machine.vdc.vdc_registers[5] & 0x80) {
            const int index = background_index(line, column, pal);
            if (index) value = machine.vce.palette_map[pal * 16 + index];
        }
        if (front >= 0) value = machine.vce.palette_map[256 + 16 * (machine.scan.satb[front * 4 + 3] & 15) + front_index];
        return value;
    }

    // Compares the whole frame, not just rows first to end - 1, so that drawing outside the band
    // fails too. Only the first five mismatches are reported.
    void expect_band(int first, int end, const char* what) {
        int mismatches = 0;
        for (int line = 0; line < frame_rows; ++line)
            for (int column = 0; column < frame_pitch; ++column) {
                const int want = line >= first && line < end ? reference_pixel(line, column) : untouched;
                if (pixel(line, column) != want && ++mismatches <= 5)
                    ADD_FAILURE() << what << ": line " << line << " column " << column << " got "
                                  << int(pixel(line, column)) << " want " << want;
            }
    }

    // A solid 16 x 16 sprite of one colour index.
    void solid(int n, int line, int column, int index, bool in_front, int pattern) {
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 4; ++k) machine.vdc.vram[pattern * 64 + 16 * k + r] = (index >> k) & 1 ? 0xFFFF : 0;
        pattern_flags[pattern] = 1;
        machine.scan.satb[n * 4 + 0] = static_cast<uint16_t>(line + 64);
        machine.scan.satb[n * 4 + 1] = static_cast<uint16_t>(column + 32);
        machine.scan.satb[n * 4 + 2] = static_cast<uint16_t>(pattern << 1);
        machine.scan.satb[n * 4 + 3] = in_front ? 0x80 : 0x00;
        sprite_table_written(machine);
    }
    void hide_all() {
        // Even the tallest sprite, 64 rows, ends at line -1 from here.
        for (int n = 0; n < 64; ++n) machine.scan.satb[n * 4] = 0;   // line -64
        sprite_table_written(machine);
    }
};

// Drawn one pixel at a time and sixteen at a time where the host can, in
// modes that fetch 16, 10 and 6 columns a line, search 59 entries, or have
// the limit off.
TEST_F(SpritesTest, RandomSpritesOverBackgroundMatchThePlanes) {
    struct Mode { uint8_t clock; uint16_t hdw, mwr; bool limit; };
    constexpr Mode modes[] = {{0, 0x1F, 0, true}, {1, 0x2B, 0x0A, true}, {0, 0x1C, 0, true},
                              {0, 0x21, 0x0A, true}, {0, 0x1F, 0, false}};
    for (const bool wide : {false, true}) {
        if (!use_wide_rows(machine, wide)) continue;
        // Seeded anew for each pass, so both ways of drawing get the same VRAM and tables.
        std::mt19937 rng(11);
        // ANDing two draws sets a bit one time in four, which leaves about a third of the pixels
        // transparent (81 of 256), so that lower layers show through.
        for (int i = 0; i < 65536; ++i) machine.vdc.vram[i] = static_cast<uint16_t>(rng() & rng());
        reg(5, 0xC0);
        for (int round = 0; round < 10; ++round) {
            const Mode& mode = modes[round % 5];
            vce_write(machine, 0, mode.clock);
            reg(HDR, mode.hdw);
            reg(MWR, mode.mwr);
            machine.input.sprite_limit = mode.limit;
            std::fill(frame().begin(), frame().end(), untouched);
            // Marks left by the round before would otherwise hide sprites in this one.
            std::memset(machine.render.sprite_mask, 0, sizeof machine.render.sprite_mask);
            std::fill(pattern_flags.begin(), pattern_flags.end(), 1);
            for (int n = 0; n < 64; ++n) {
                machine.scan.satb[n * 4 + 0] = static_cast<uint16_t>(rng() % 340);
                machine.scan.satb[n * 4 + 1] = static_cast<uint16_t>(rng() % 330);
                machine.scan.satb[n * 4 + 2] = static_cast<uint16_t>(rng());
                // Keeps the bits the model decodes: both flips, height, width, class and
                // sub-palette.
                machine.scan.satb[n * 4 + 3] = static_cast<uint16_t>(rng() & 0xB98F);
            }
            sprite_table_written(machine);
            if (round == 9) reg(5, 0x40);   // sprites alone
            const int first = static_cast<int>(rng() % 120), end = first + 1 + static_cast<int>(rng() % 130);
            draw_band(machine, first, end);
            expect_band(first, end, wide ? "random, wide" : "random");
            if (HasFailure()) return;
        }
    }
}

TEST_F(SpritesTest, PositionFromTheTableWords) {
    hide_all();
    solid(0, 0, 0, 5, true, 1);
    // 74 - 64 puts the top on row 10 and 52 - 32 the left side on column 20. The sprite covers
    // rows 10 to 25 and columns 20 to 35, and the checks straddle those edges.
    machine.scan.satb[0] = 74;
    machine.scan.satb[1] = 52;
    reg(5, 0x40);
    draw_band(machine, 0, 100);
    const int left = picture_left();
    EXPECT_EQ(pixel(10, left + 20), machine.vce.palette_map[256 + 5]);
    EXPECT_EQ(pixel(9, left + 20), untouched);
    EXPECT_EQ(pixel(10, left + 19), untouched);
    EXPECT_EQ(pixel(25, left + 35), machine.vce.palette_map[256 + 5]);
    EXPECT_EQ(pixel(26, left + 35), untouched);
}

TEST_F(SpritesTest, PriorityBetweenClassesAndNumbers) {
    struct Case {
        const char* name;
        int a, b;                 // sprite numbers
        bool a_front, b_front;
        int shows;                // number whose colour shows
        int mask;                 // sprite_mask byte afterwards
    };
    // The mask expected is 63 less the number of the behind-class sprite that wins the pixel: 3
    // gives 60, 10 gives 53, 4 gives 59. In-front sprites leave no mark.
    const Case cases[] = {
        {"behind 3 beats in-front 10", 3, 10, false, true, 3, 60},
        {"in-front 2 over behind 10", 2, 10, true, false, 2, 53},
        {"behind 4 over behind 9", 4, 9, false, false, 4, 59},
        {"in-front 5 over in-front 7, mask untouched", 5, 7, true, true, 5, 0},
    };
    reg(5, 0x40);
    for (const Case& c : cases) {
        hide_all();
        std::memset(machine.render.sprite_mask, 0, sizeof machine.render.sprite_mask);
        solid(c.a, 50, 50, 1, c.a_front, 10);
        solid(c.b, 50, 50, 2, c.b_front, 11);
        draw_band(machine, 40, 80);
        const int at = 55 * frame_pitch + picture_left() + 55;
        const int index = c.shows == c.a ? 1 : 2;
        EXPECT_EQ(frame()[at], machine.vce.palette_map[256 + index]) << c.name;
        EXPECT_EQ(machine.render.sprite_mask[at], c.mask) << c.name;
    }
}

TEST_F(SpritesTest, InFrontSpriteBehindOpaqueBackgroundAndBehindSpriteUnderIt) {
    // Background opaque at the sprite's place: a behind-class sprite is
    // covered, an in-front one covers it.
    for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1000 + r] = 0x00FF;
    // Each map entry names tile 0x100, whose pixels are all index 1. The map fills words 0 to
    // 0x3FF, and patterns 10 and 11 lie inside it at words 640 to 767, so it must be written
    // before the sprites. The entries they replace are map rows 20 to 23, away from the rows
    // checked.
    for (int i = 0; i < 32 * 32; ++i) machine.vdc.vram[i] = 0x100;
    reg(5, 0xC0);
    hide_all();
    solid(1, 20, 20, 3, false, 10);
    solid(2, 20, 60, 4, true, 11);
    draw_band(machine, 0, 60);
    const int left = picture_left();
    EXPECT_EQ(pixel(25, left + 25), machine.vce.palette_map[1]);
    EXPECT_EQ(pixel(25, left + 65), machine.vce.palette_map[256 + 4]);
}

TEST_F(SpritesTest, SpritesHangingOffTheLeftEdge) {
    reg(5, 0x40);
    struct Case { int x; bool drawn; };
    for (const Case c : {Case{-16, true}, Case{-17, false}}) {
        hide_all();
        // Without a fresh fill, the pixels drawn at -16 would still be there for the -17 case.
        std::fill(frame().begin(), frame().end(), untouched);
        solid(0, 0, c.x, 1, true, 3);
        draw_band(machine, 0, 20);
        // A narrow sprite at -16 lies wholly in the left margin.
        EXPECT_EQ(pixel(5, picture_left() - 16) != untouched, c.drawn) << c.x;
        EXPECT_EQ(pixel(5, picture_left()), untouched) << c.x;
    }
}

TEST_F(SpritesTest, BlittersDrawNothingForNoLines) {
    uint16_t planes[64] = {};
    uint32_t packed[32] = {};
    for (uint16_t& w : planes) w = 0xFFFF;
    // Line counts of 0 and -3 must both leave the frame alone, and the mask value 9 must not be
    // stored.
    blit_plain(&frame()[1000], planes, packed, machine.vce.palette_map + 256, 0, 1);
    blit_marking(&frame()[1000], planes, packed, machine.vce.palette_map + 256, -3, 1, &machine.render.sprite_mask[1000], 9);
    EXPECT_TRUE(std::all_of(frame().begin(), frame().end(), [](uint8_t v) { return v == untouched; }));
    EXPECT_EQ(machine.render.sprite_mask[1000], 0);
}

// Every display width the register gives: sprites everywhere in the table,
// writes stay inside frame_buffer and agree with the planes where they land.
TEST_F(SpritesTest, EveryDisplayWidthStaysInsideTheLine) {
    std::mt19937 rng(5);
    // The table words below, 0x200 to 0x3FF, halve to patterns 0x100 to 0x1FF, which are exactly
    // these words of VRAM.
    for (int i = 0x4000; i < 0x8000; ++i) machine.vdc.vram[i] = static_cast<uint16_t>(rng());
    reg(5, 0x40);
    // Steps of 9 take 29 register values, from 0 to 252.
    for (int hdr = 0; hdr < 256; hdr += 9) {
        std::fill(frame().begin(), frame().end(), untouched);
        std::memset(machine.render.sprite_mask, 0, sizeof machine.render.sprite_mask);
        reg(11, static_cast<uint16_t>(hdr));
        for (int n = 0; n < 64; ++n) {
            machine.scan.satb[n * 4 + 0] = static_cast<uint16_t>(rng() % 400);
            // Sixteen pixels apart, from x = -32 to 976, so that sprites fall on both edges and
            // beyond the right one at narrow widths.
            machine.scan.satb[n * 4 + 1] = static_cast<uint16_t>(n * 16);
            machine.scan.satb[n * 4 + 2] = static_cast<uint16_t>(0x200 | (rng() & 0x1FF));
            machine.scan.satb[n * 4 + 3] = static_cast<uint16_t>(rng() & 0xB980);
        }
        sprite_table_written(machine);
        draw_band(machine, 0, 256);
        expect_band(0, 256, "wide");
        if (HasFailure()) break;
    }
}

}  // namespace
