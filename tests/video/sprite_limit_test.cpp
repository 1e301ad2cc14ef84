// The sprites a line shows: what the controller can fetch in the blank
// before it, and the overflow bit when that is not all of them.
#include <algorithm>
#include <random>
#include <vector>

#include "cpu/cpu.h"
#include "io/timer.h"
#include "machine/machine.h"
#include "video_fixture.h"

namespace {

class SpriteLimitTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        machine.timer.irq_mask = 0;
        machine.timer.irq_status = 0;
        machine.cpu.cpu_regs = CpuRegs{};
        hide_all();
        for (int i = 0; i < 512; ++i) machine.vce.palette_map[i] = static_cast<uint16_t>(i);
        derive_palette_bytes(machine.vce);
        // Pattern 0x200: a solid 16 x 16 of colour index 1; 0x201 of index 2,
        // so the two halves of a 32-wide sprite on 0x200 tell apart.
        for (int r = 0; r < 16; ++r) {
            machine.vdc.vram[0x200 * 64 + r] = 0xFFFF;
            machine.vdc.vram[0x201 * 64 + 16 + r] = 0xFFFF;
        }
        reg(CR, 0x40);
    }

    void mode(int clock, int hdw, int mwr) {
        vce_write(machine, 0, uint8_t(clock));
        reg(HDR, uint16_t(hdw));
        reg(MWR, uint16_t(mwr));
    }
    void hide_all() {
        for (int n = 0; n < 64; ++n) machine.scan.satb[n * 4] = 0;   // line -64
        sprite_table_written(machine);
    }
    // Sprite n on rows row to row + 15 at picture column x, in sub-palette n
    // & 15; 32 wide with wide, mirrored with hflip, in front with front.
    void sprite(int n, int row, int x, bool wide = false, bool hflip = false, bool front = false) {
        machine.scan.satb[n * 4 + 0] = uint16_t(row + 64);
        machine.scan.satb[n * 4 + 1] = uint16_t(x + 32);
        machine.scan.satb[n * 4 + 2] = uint16_t(0x200 << 1);
        machine.scan.satb[n * 4 + 3] =
            uint16_t((n & 15) | (wide ? 0x100 : 0) | (hflip ? 0x800 : 0) | (front ? 0x80 : 0));
        sprite_table_written(machine);
    }
    // The sub-palette and colour index at a picture pixel, -1 where no sprite is.
    std::pair<int, int> shown(int row, int x) {
        const uint16_t v = pixel(row, picture_left() + x);
        if (v < 256 || v >= 512) return {-1, 0};
        return {(v - 256) >> 4, v & 15};
    }
    // Whether the controller's fetch for row `row` flags an overflow.
    bool overflow_at(int row) {
        machine.vdc.vdc_status = 0;
        fetch_row_sprites(machine, row);
        return machine.vdc.vdc_status & vdc_status::overflow;
    }
};

// Every row of the measured table: the entries searched and the sprites
// shown, by dot clock, width in characters and access width.
TEST_F(SpriteLimitTest, MeasuredTableOfWidthsAndAccessWidths) {
    struct Row { int clock, hdw, mwr, searched, shown; };
    constexpr Row table[] = {
        {0, 0x1C, 0x00, 59, 16}, {0, 0x1D, 0x00, 61, 16}, {0, 0x1E, 0x00, 63, 16}, {0, 0x1F, 0x00, 64, 16},
        {0, 0x20, 0x00, 64, 14}, {0, 0x21, 0x00, 64, 12},
        {1, 0x1C, 0x00, 59, 16}, {1, 0x1D, 0x00, 61, 16}, {1, 0x1E, 0x00, 63, 16}, {1, 0x1F, 0x00, 64, 16},
        {1, 0x25, 0x00, 64, 16}, {1, 0x2B, 0x00, 64, 16}, {1, 0x2C, 0x00, 64, 16}, {1, 0x2D, 0x00, 64, 16},
        {1, 0x2E, 0x00, 64, 14}, {1, 0x2F, 0x00, 64, 12},
        {1, 0x1C, 0x0A, 58, 16}, {1, 0x1D, 0x0A, 60, 16}, {1, 0x1E, 0x0A, 62, 16}, {1, 0x1F, 0x0A, 64, 16},
        {1, 0x25, 0x0A, 64, 16}, {1, 0x26, 0x0A, 64, 15}, {1, 0x27, 0x0A, 64, 14}, {1, 0x28, 0x0A, 64, 13},
        {1, 0x29, 0x0A, 64, 12}, {1, 0x2A, 0x0A, 64, 11}, {1, 0x2B, 0x0A, 64, 10},
        {2, 0x1C, 0x0A, 58, 16}, {2, 0x1D, 0x0A, 60, 16}, {2, 0x1E, 0x0A, 62, 16}, {2, 0x1F, 0x0A, 64, 16},
        {2, 0x3B, 0x0A, 64, 16}, {2, 0x3F, 0x0A, 64, 16}, {2, 0x40, 0x0A, 64, 16}, {2, 0x41, 0x0A, 64, 16},
        {2, 0x42, 0x0A, 64, 16}, {2, 0x43, 0x0A, 64, 15}, {2, 0x44, 0x0A, 64, 14},
    };
    for (const Row& t : table) {
        SCOPED_TRACE(testing::Message() << "clock " << t.clock << " hdw " << t.hdw << " mwr " << t.mwr);
        mode(t.clock, t.hdw, t.mwr);
        const SpriteFetch f = sprite_fetch_limits(machine);
        EXPECT_EQ(f.searched, t.searched);
        EXPECT_EQ(f.columns, t.shown);

        // Every entry on row 100: as many shown as the table says, and the
        // overflow flagged.
        for (int n = 0; n < 64; ++n) sprite(n, 100, 4 * n);
        EXPECT_EQ(sprite_columns_fetched(machine, 100), t.shown);
        EXPECT_TRUE(overflow_at(100));
        EXPECT_FALSE(overflow_at(99));

        // The last entry searched is seen; the one after it never is.
        hide_all();
        sprite(t.searched - 1, 100, 0);
        EXPECT_EQ(sprite_columns_fetched(machine, 100), 1);
        if (t.searched < 64) {
            hide_all();
            sprite(t.searched, 100, 0);
            EXPECT_EQ(sprite_columns_fetched(machine, 100), 0);
        }
        hide_all();
    }
    // Two clocks an access at 5.37 MHz and one at 10.74, which the table
    // leaves out, by the same rule; and a display too wide for any sprite.
    mode(0, 0x1F, 0x0A);
    EXPECT_EQ(sprite_fetch_limits(machine).columns, 8);
    EXPECT_EQ(sprite_fetch_limits(machine).searched, 64);
    mode(2, 0x44, 0x00);
    EXPECT_EQ(sprite_fetch_limits(machine).columns, 16);
    mode(0, 0x27, 0x00);
    EXPECT_EQ(sprite_fetch_limits(machine).columns, 0);
}

// The lowest-numbered sprites show, of both classes alike, wherever they
// are across the line; a 32-wide one takes two columns and, with one left,
// shows its first.
TEST_F(SpriteLimitTest, LowestNumberedShowAndWideSpritesTakeTwoColumns) {
    mode(0, 0x1F, 0x00);   // 256 dots: 16 columns
    // Sprites 0-6 32 wide (14 columns), 3 and 7 in front, 8 off the
    // picture's left: its column counts though nothing of it shows.
    for (int n = 0; n < 7; ++n) sprite(n, 50, 32 * n, true, false, n == 3);
    sprite(7, 50, 232, false, false, true);
    sprite(8, 50, -40);
    sprite(9, 50, 240);          // the 17th column
    sprite(10, 40, 240, true);   // rows 40-55: cut on rows 50-55 only
    draw_band(machine, 0, 100);

    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(shown(50, 32 * n + 3), std::make_pair(n, 1)) << n;
        EXPECT_EQ(shown(50, 32 * n + 19), std::make_pair(n, 2)) << n;
    }
    EXPECT_EQ(shown(50, 236), std::make_pair(7, 1));
    EXPECT_EQ(shown(50, 250).first, -1);
    EXPECT_EQ(sprite_columns_fetched(machine, 50), 16);
    EXPECT_TRUE(overflow_at(50));
    EXPECT_FALSE(overflow_at(45));
    for (int row = 40; row < 50; ++row) EXPECT_EQ(shown(row, 245), std::make_pair(10, 1)) << row;
    for (int row = 50; row < 56; ++row) EXPECT_EQ(shown(row, 250).first, -1) << row;

    // 15 columns taken on rows 50-65; sprite 9, 32 wide on rows 58-73,
    // shows its first column alone on rows 58-65 and all of itself below
    // them. Mirrored, that first column is drawn on the right.
    for (const bool hflip : {false, true}) {
        SCOPED_TRACE(hflip ? "mirrored" : "upright");
        hide_all();
        std::fill(frame().begin(), frame().end(), 0);
        for (int n = 0; n < 7; ++n) sprite(n, 50, 0, true);
        sprite(7, 50, 0);
        sprite(9, 58, 100, true, hflip);
        draw_band(machine, 0, 100);
        EXPECT_EQ(sprite_columns_fetched(machine, 60), 16);
        EXPECT_TRUE(overflow_at(60));
        EXPECT_EQ(sprite_columns_fetched(machine, 70), 2);
        EXPECT_FALSE(overflow_at(70));
        const int first = hflip ? 120 : 103, second = hflip ? 103 : 120;
        for (int row = 58; row < 66; ++row) {
            EXPECT_EQ(shown(row, first), std::make_pair(9, 1)) << row;
            EXPECT_EQ(shown(row, second).first, -1) << row;
        }
        for (int row = 66; row < 74; ++row) {
            EXPECT_EQ(shown(row, first), std::make_pair(9, 1)) << row;
            EXPECT_EQ(shown(row, second), std::make_pair(9, 2)) << row;
        }
    }
}

// The overflow bit comes at the advance before the row, with an interrupt
// when CR bit 1 asks; never with sprites off, in burst mode or with the
// limit lifted.
TEST_F(SpriteLimitTest, OverflowAtTheRowsAdvanceAndItsInterrupt) {
    struct Case { const char* what; uint16_t cr; bool burst, limit, flagged, irq; };
    constexpr Case cases[] = {
        {"flag only", 0x40, false, true, true, false},
        {"with its interrupt", 0x42, false, true, true, true},
        {"sprites off", 0x82, false, true, false, false},
        {"burst mode", 0x42, true, true, false, false},
        {"no limit", 0x42, false, false, false, false},
    };
    for (int n = 0; n < 17; ++n) sprite(n, 100, 8 * n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reg(VPR, 0x0F02);
        reg(VDW, 223);
        mode(0, 0x1F, 0x00);
        reg(CR, c.cr);
        machine.input.sprite_limit = c.limit;
        start_display(machine);
        machine.scan.burst = c.burst;
        machine.vdc.vdc_status = 0;
        // Up to the advance before row 100, then that advance.
        const int line = machine.scan.display_start + 100;
        int answer = 0;
        uint8_t before = 0;
        while (machine.scan.next_line <= line) {
            const bool last = machine.scan.next_line == line && machine.scan.event_at == machine.scan.advance_at;
            if (last) before = machine.vdc.vdc_status;
            machine.cpu.cpu_regs.cycle_budget = 0;
            const int r = display_event(machine);
            if (last) answer = r;
        }
        EXPECT_FALSE(before & vdc_status::overflow);
        EXPECT_EQ(bool(machine.vdc.vdc_status & vdc_status::overflow), c.flagged);
        EXPECT_EQ(answer == irq1, c.irq);
        machine.scan.burst = 0;
        machine.input.sprite_limit = true;
    }
}

// The width, the access width and the setting may change between bands:
// each band shows what the controller fetches as they stand.
TEST_F(SpriteLimitTest, ChangesBetweenBandsAreTaken) {
    for (int n = 0; n < 17; ++n) sprite(n, 100, 15 * n);
    mode(0, 0x1F, 0x00);
    draw_band(machine, 0, 105);   // 16 columns
    reg(MWR, 0x0A);
    draw_band(machine, 105, 110);   // 8
    machine.input.sprite_limit = false;
    draw_band(machine, 110, 120);   // every one
    for (int row = 100; row < 116; ++row) {
        const int shown_here = row < 105 ? 16 : row < 110 ? 8 : 17;
        for (int n = 0; n < 17; ++n)
            EXPECT_EQ(shown(row, 15 * n + 3).first, n < shown_here ? n & 15 : -1) << "row " << row << " sprite " << n;
    }
}

// What the access slots ask for: the columns fetched for a row, from the
// row table or, while it is stale or past its rows, from the sprite table;
// none with sprites off, in burst mode or outside the window.
TEST_F(SpriteLimitTest, ColumnsFetchedForTheAccessSlots) {
    std::mt19937 rng(3);
    machine.scan.last_line = 260;
    for (const int mwr : {0x00, 0x0A}) {
        mode(1, 0x2B, mwr);
        for (int n = 0; n < 64; ++n) {
            machine.scan.satb[n * 4 + 0] = uint16_t(rng() % 340);
            machine.scan.satb[n * 4 + 3] = uint16_t(rng() & 0x3100);
        }
        sprite_table_written(machine);
        int from_table[frame_rows];
        std::vector<int> direct;
        for (int row = 0; row <= 260; ++row) direct.push_back(sprite_columns_fetched(machine, row));
        draw_band(machine, 0, 1);   // the row table made afresh
        for (int row = 0; row < frame_rows; ++row) from_table[row] = sprite_columns_fetched(machine, row);
        for (int row = 0; row < frame_rows; ++row) EXPECT_EQ(from_table[row], direct[size_t(row)]) << row;
        EXPECT_EQ(*std::max_element(direct.begin(), direct.end()), mwr ? 10 : 16);
    }
    for (int n = 0; n < 20; ++n) sprite(n, 250, 0);
    EXPECT_EQ(sprite_columns_fetched(machine, 258), 10);
    // The setting changes the picture, not what the controller takes time for.
    machine.input.sprite_limit = false;
    draw_band(machine, 250, 256);
    EXPECT_EQ(sprite_columns_fetched(machine, 252), 10);
    EXPECT_EQ(sprite_columns_fetched(machine, 258), 10);
    machine.input.sprite_limit = true;
    EXPECT_EQ(sprite_columns_fetched(machine, 261), 0);
    EXPECT_EQ(sprite_columns_fetched(machine, -1), 0);
    machine.scan.burst = 1;
    EXPECT_EQ(sprite_columns_fetched(machine, 258), 0);
    machine.scan.burst = 0;
    reg(CR, 0x80);
    EXPECT_EQ(sprite_columns_fetched(machine, 258), 0);
}

}  // namespace
