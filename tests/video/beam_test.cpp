// A write that changes the picture lands where the beam is: the row it is
// inside shows the old state left of its pixel and the new from there on,
// the rows it has passed never change, and the rows it has not reached take
// the new state whole.
#include "cpu/cpu.h"
#include "io/timer.h"
#include "video/beam.h"
#include "video_fixture.h"

namespace {

constexpr int display_start = 17;   // VDS 15 + 2

class BeamTest : public VideoTest {
protected:
    const uint16_t* const& capture = machine.output.picture;

    void SetUp() override {
        VideoTest::SetUp();
        machine.timer.irq_mask = 0;
        machine.cpu.cpu_regs = CpuRegs{};
        machine.scan.satb[0] = machine.scan.satb[1] = 0x7000;
        // Tile 0x100 of colour 1 over the map, tile 0x101 of colour 2 kept
        // for the tests' VRAM writes, tile 0x102 transparent.
        for (int r = 0; r < 8; ++r) {
            machine.vdc.vram[0x1000 + r] = 0x00FF;
            machine.vdc.vram[0x1010 + r] = 0xFF00;
        }
        for (int i = 0; i < 32 * 32; ++i) machine.vdc.vram[i] = 0x100;
        reg(MWR, 0x00);
        reg(CR, 0x80);
        colour(0, 0x000);
        colour(1, 0x1FF);
        colour(2, 0x007);
    }
    // 240 rows of 256 or 352 dots; the frame starts afresh.
    void window(int hdw = 0x1F, int clock = 0) {
        reg(VPR, uint16_t(15 << 8 | 2));
        reg(VDW, 239);
        reg(HDR, uint16_t(hdw));
        vce_write(machine, 0, uint8_t(clock));
        start_display(machine);
    }
    uint64_t next_event() const { return machine.scan.frame_origin + uint64_t(machine.scan.event_at); }
    void event() {
        machine.cpu.cpu_regs.cycle_budget = 0;
        display_event(machine);
        machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
    }
    // Every event up to machine cycle t, then the processor at t.
    void run_until(uint64_t t) {
        while (next_event() <= t) event();
        machine.cpu.cpu_regs.cycle_budget = int32_t(next_event() - t);
    }
    // The processor at cycle `cycle` of the frame line showing window row
    // `row` of the first frame.
    void at(int row, int cycle) { run_until(uint64_t((display_start + row) * cycles_per_line + cycle)); }
    void finish_frame() {
        machine.output.presented = false;
        while (!machine.output.presented) event();
    }
    uint16_t shown(int row, int x) const { return capture[row * frame_pitch + (frame_pitch - picture_width(machine)) / 2 + x]; }
    // The first pixel of the row showing `value`, -1 if none.
    int first_showing(int row, uint16_t value) const {
        for (int x = 0; x < picture_width(machine); ++x)
            if (shown(row, x) == value) return x;
        return -1;
    }
};

// Colour 1 written at cycle k of row 100's line: the pixels from
// 3k / master_per_dot on show it, the rows above the old colour, the rows
// below the new one. A write in the blank after the picture colours the next
// row whole; two writes in a line make three parts.
TEST_F(BeamTest, ColourWrittenInsideTheLineSplitsTheRowAtTheBeam) {
    struct Case { int hdw, clock, cycle, split; };
    const Case cases[] = {
        {0x1F, 0, 100, 75}, {0x1F, 0, 1, 0}, {0x1F, 0, 340, 255},   // 256 dots, 4 crystal periods each
        {0x2B, 1, 100, 100}, {0x2B, 1, 351, 351},                    // 352 dots, 3 each
        {0x1F, 0, 342, -1}, {0x1F, 0, 454, -1},                      // the blank: the next row takes it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hdw " << c.hdw << " cycle " << c.cycle);
        SetUp();
        window(c.hdw, c.clock);
        at(100, c.cycle);
        colour(1, 0x038);
        finish_frame();
        EXPECT_EQ(first_showing(100, 0x038), c.split);
        if (c.split > 0) {
            EXPECT_EQ(shown(100, c.split - 1), 0x1FF);
        }
        EXPECT_EQ(first_showing(101, 0x038), 0);
        EXPECT_EQ(first_showing(99, 0x038), -1);
    }
    SetUp();
    window();
    at(100, 40);
    colour(1, 0x038);
    at(100, 200);
    colour(1, 0x007);
    finish_frame();
    EXPECT_EQ(first_showing(100, 0x038), 30);
    EXPECT_EQ(first_showing(100, 0x007), 150);
    EXPECT_EQ(shown(100, 149), 0x038);
    EXPECT_EQ(first_showing(101, 0x007), 0);
}

// Colour 0 is what the transparent background shows: a raster bar.
TEST_F(BeamTest, ColourZeroSplitsTheTransparentBackground) {
    for (int i = 0; i < 32 * 32; ++i) machine.vdc.vram[i] = 0x102;
    window();
    at(50, 60);
    colour(0, 0x1C0);
    at(51, 120);
    colour(0, 0x000);
    finish_frame();
    EXPECT_EQ(first_showing(49, 0x1C0), -1);
    EXPECT_EQ(first_showing(50, 0x1C0), 45);
    EXPECT_EQ(first_showing(50, 0x000), 0);
    EXPECT_EQ(shown(51, 0), 0x1C0);
    EXPECT_EQ(first_showing(51, 0x000), 90);
    EXPECT_EQ(shown(52, 0), 0x000);
}

// Outside the window nothing is split: a write in vertical blank or before
// the window opens colours the whole of the next rows drawn, and in a frame
// not drawn nothing is kept.
TEST_F(BeamTest, WritesOutsideTheWindowOrInAFrameNotDrawnColourWholeRows) {
    window();
    at(-5, 100);   // before the window opens
    colour(1, 0x038);
    finish_frame();
    EXPECT_EQ(first_showing(10, 0x038), 0);   // the first row drawn of a trimmed window
    EXPECT_EQ(first_showing(200, 0x038), 0);
    // Vertical blank, after the window: the next frame.
    at(245, 100);
    colour(1, 0x007);
    finish_frame();
    EXPECT_EQ(first_showing(10, 0x007), 0);

    SetUp();
    machine.input.frame_skip = 2;
    window();
    finish_frame();   // drawn; the next is not
    at(260 + 100, 100);
    colour(1, 0x038);
    EXPECT_EQ(machine.render.beam.kept, 0);
    finish_frame();
    finish_frame();
    EXPECT_EQ(first_showing(10, 0x038), 0);
    EXPECT_EQ(first_showing(100, 0x038), 0);
}

// A VRAM word written while the beam is inside a row: a map entry or a tile
// row the row shows changes it from the beam on (where the word lands, the
// controller's slot waited for); a word it does not show
// splits nothing; the rows the beam has passed keep what they showed.
TEST_F(BeamTest, VramWordWrittenInsideTheLineChangesTheRowFromTheBeam) {
    // The pixel the beam is on when the word lands, after any wait for the
    // controller's slot.
    constexpr int at_beam = 1000;
    struct Case { const char* what; uint16_t address, word; int split; bool kept; };
    const Case cases[] = {
        // Row 100 is tile row 12, fine row 4: map word 12 x 32 + 20 shows
        // pixels 160-167, after the beam at 75.
        {"map entry after the beam", 12 * 32 + 20, 0x101, 160, true},
        {"map entry before the beam", 12 * 32 + 2, 0x101, -1, true},
        {"the tile's row 4", 0x1000 + 4, 0xFF00, at_beam, true},
        {"the tile's row 5", 0x1000 + 5, 0xFF00, -1, false},
        {"a map entry of another row", 13 * 32 + 20, 0x101, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        window();
        at(100, 100);
        reg(MAWR, c.address);
        vdc_write(machine, 0, VWR);
        vdc_write(machine, 2, uint8_t(c.word));
        machine.cpu.cpu_regs.access_cycles = 0;
        vdc_write(machine, 3, uint8_t(c.word >> 8));
        const int landed = (100 + machine.cpu.cpu_regs.access_cycles) * 3 / 4;
        EXPECT_EQ(machine.render.beam.kept != 0, c.kept);
        finish_frame();
        EXPECT_EQ(first_showing(100, 0x007), c.split == at_beam ? landed : c.split);
        EXPECT_EQ(first_showing(99, 0x007), -1);
    }
}

// A scroll written after the latch is taken a line later: the row after the
// beam's is not drawn ahead of the beam with it, so a colour written while
// the beam is inside that row still splits it.
TEST_F(BeamTest, RowsHeldForALatchStillSplitAtTheBeam) {
    for (int c = 0; c < 32; ++c) machine.vdc.vram[20 * 32 + c] = 0x101;   // map row 20: colour 2
    window();
    // Row 100's request comes at cycle 341 of row 99's line and its latch
    // at 429; a write after it is taken from row 101.
    at(99, 440);
    reg(BYR, 159);   // row 101 shows BYR + 1: background row 160, map row 20
    at(100, 100);
    colour(1, 0x038);
    finish_frame();
    EXPECT_EQ(first_showing(100, 0x038), 75);
    EXPECT_EQ(first_showing(100, 0x007), -1);   // the old scroll
    EXPECT_EQ(first_showing(101, 0x007), 0);
    EXPECT_EQ(first_showing(99, 0x038), -1);
}

// The map's size is read as the renderers go: a change inside the line
// takes effect at the beam.
TEST_F(BeamTest, MapSizeWrittenInsideTheLineTakesEffectAtTheBeam) {
    // A 64-wide map puts row 100 (tile row 12) at map word 12 x 64: make
    // those entries tile 0x101.
    for (int c = 0; c < 64; ++c) machine.vdc.vram[12 * 64 + c] = 0x101;
    for (int c = 0; c < 32; ++c) machine.vdc.vram[12 * 32 + c] = 0x100;
    window();
    at(100, 200);
    reg(MWR, 0x10);
    finish_frame();
    EXPECT_EQ(first_showing(100, 0x007), 150);
    EXPECT_EQ(first_showing(101, 0x007), 0);
}

}  // namespace
