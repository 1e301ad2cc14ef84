#include "machine/machine.h"
#include "cpu/cpu.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "video_fixture.h"

namespace {

class DisplayTest : public VideoTest {
protected:
    // The picture of the last presented frame.
    const uint16_t* const& capture = machine.output.picture;
    // Keeps counting across calls of run_lines, so a test that expects exactly one presentation
    // per case must set it back to 0.
    int frames_presented = 0;

    struct Event {
        uint64_t at;      // machine cycles
        int result;       // what display_event answered, frame_end kept
        uint8_t status;   // the status bits then, read (and so cleared) when an interrupt was answered
    };

    void SetUp() override {
        VideoTest::SetUp();
        machine.timer.irq_mask = 0;
        machine.timer.irq_status = 0;
        machine.cpu.cpu_regs = CpuRegs{};
        frames_presented = 0;
        // Sprite 0 away from the others: no collision bit in the status.
        machine.scan.satb[0] = machine.scan.satb[1] = 0x7000;
    }

    // The window as a program sets it: VDS, its height, its width in
    // characters less one (HDW) and the dot clock; frames of 263 lines when
    // long is set. The frame starts afresh with it.
    void window(int vds, int height, int hdw, int clock, bool long_frame = false, int vsw = 2) {
        reg(VPR, uint16_t(vds << 8 | vsw));
        reg(VDW, uint16_t(height - 1));
        reg(HDR, uint16_t(hdw));
        vce_write(machine, 0, uint8_t(clock | (long_frame ? 4 : 0)));
        start_display(machine);
    }

    uint64_t now() const { return machine_cycles(machine); }
    uint64_t next_event() const { return machine.scan.frame_origin + uint64_t(machine.scan.event_at); }

    // The next event, with the processor reaching it on the cycle, as the
    // execution loop hands it over.
    Event event() {
        Event e{next_event(), 0, 0};
        machine.cpu.cpu_regs.cycle_budget = 0;
        e.result = display_event(machine);
        machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
        if (machine.output.presented) ++frames_presented;
        machine.output.presented = false;
        e.status = (e.result & ~frame_end) == irq1 ? vdc_read(machine, 0) : machine.vdc.vdc_status;
        return e;
    }

    // Every event up to machine cycle t, then the processor at t.
    std::vector<Event> run_until(uint64_t t) {
        std::vector<Event> events;
        while (next_event() <= t) events.push_back(event());
        machine.cpu.cpu_regs.cycle_budget = int32_t(next_event() - t);
        return events;
    }
    std::vector<Event> run_frame_events() {
        std::vector<Event> events;
        for (;;) {
            events.push_back(event());
            if (events.back().result & frame_end) return events;
        }
    }
    static std::vector<Event> interrupts(const std::vector<Event>& events) {
        std::vector<Event> out;
        for (const Event& e : events)
            if ((e.result & ~frame_end) == irq1) out.push_back(e);
        return out;
    }

    // An opaque background everywhere: tile 0x100 of colour index 1 in sub-palette 0.
    void fill_background() {
        // The low byte of a row word is plane 0 and the high byte plane 1, so 0x00FF gives index 1
        // in all eight pixels.
        for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1000 + r] = 0x00FF;
        for (int i = 0; i < 32 * 32; ++i) machine.vdc.vram[i] = 0x100;
        reg(9, 0x00);
        reg(11, 0x1F);
        reg(5, 0x80);
        colour(0, 0x000);
        colour(1, 0x1FF);
    }
};

TEST_F(DisplayTest, FramesLast262Or263LinesOf455Cycles) {
    for (const bool long_frame : {false, true}) {
        SetUp();
        window(15, 240, 0x1F, 0, long_frame);
        const uint64_t length = long_frame ? 119665 : 119210;
        EXPECT_EQ(current_frame_cycles(machine), int32_t(length));
        for (int f = 1; f <= 3; ++f) {
            const std::vector<Event> events = run_frame_events();
            EXPECT_EQ(events.back().at, length * f) << long_frame;
            EXPECT_EQ(frames_presented, f);
        }
    }
    // A change takes effect at the next vertical sync.
    vce_write(machine, 0, 0);
    run_frame_events();
    EXPECT_EQ(current_frame_cycles(machine), 119210);
}

// The raster request for row n comes where row n - 1's active display ends,
// and vertical blank a little after the request that would follow the last
// row: the console's figures, counted from the request of row 220.
TEST_F(DisplayTest, RasterAndVerticalBlankRequestsComeWhereTheConsolePutsThem) {
    struct Case { int vds, vsw, hdw, clock; bool long_frame; int height; uint64_t raster_to_vblank; int32_t advance; };
    const Case cases[] = {
        {15, 2, 0x1F, 0, false, 222, 1010, 341}, {15, 2, 0x1F, 0, false, 224, 1920, 341},
        {15, 2, 0x2B, 1, false, 222, 1002, 352}, {15, 2, 0x2B, 1, false, 224, 1912, 352},
        {15, 2, 0x3F, 2, false, 222, 1016, 341}, {15, 2, 0x3F, 2, false, 224, 1926, 341},
        // A window of 242 rows from VDS 20 is cut by the next sync after 241.
        {20, 0, 0x2B, 1, true, 240, 9192, 352}, {20, 0, 0x2B, 1, true, 242, 9647, 352},
    };
    for (const Case& c : cases) {
        SetUp();
        window(c.vds, c.height, c.hdw, c.clock, c.long_frame, c.vsw);
        reg(RCR, 64 + 220);
        reg(CR, 0x0C);
        const std::vector<Event> irqs = interrupts(run_frame_events());
        ASSERT_EQ(irqs.size(), 2u) << c.height;
        EXPECT_EQ(irqs[0].status, vdc_status::raster);
        EXPECT_EQ(irqs[1].status, vdc_status::vblank);
        // Row 220 is frame line VDS + 2 + 220; its request comes on the line before.
        EXPECT_EQ(irqs[0].at, uint64_t((c.vds + 2 + 219) * 455 + c.advance)) << c.height;
        EXPECT_EQ(irqs[1].at - irqs[0].at, c.raster_to_vblank) << "hdw " << c.hdw << " height " << c.height;
        EXPECT_EQ(machine.scan.last_line, std::min(c.height, (c.long_frame ? 263 : 262) - c.vds - 2) - 1);
    }
}

// A raster request inside vertical blank is its own interrupt: the handler
// that looks at bit 5 finds it clear there, and once set it stays set for
// one frame's vertical blank only.
TEST_F(DisplayTest, StatusBitsStayUntilReadAndVerticalBlankIsOnceAFrame) {
    window(15, 224, 0x1F, 0);
    reg(RCR, 64 + 230);
    reg(CR, 0x0C);
    const std::vector<Event> irqs = interrupts(run_frame_events());
    ASSERT_EQ(irqs.size(), 2u);
    EXPECT_EQ(irqs[0].status, vdc_status::vblank);
    EXPECT_EQ(irqs[1].status, vdc_status::raster);

    // Polled with interrupts off, bit 5 shows once a frame; an unread bit
    // stays through the frame.
    reg(CR, 0x00);
    int seen = 0;
    const uint64_t from = now();
    for (uint64_t t = from; t < from + 2 * 119210; t += 57) {
        run_until(t);
        if (vdc_read(machine, 0) & vdc_status::vblank) ++seen;
    }
    EXPECT_EQ(seen, 2);
    run_until(now() + 119210);
    EXPECT_EQ(machine.vdc.vdc_status & (vdc_status::vblank | vdc_status::raster), vdc_status::vblank | vdc_status::raster);
}

// BYR and CR are taken for the next line a fixed number of cycles after
// the raster request, BXR a cycle or two later: a write before the latch
// shows from row n, after it from row n + 1, a line later from n + 2.
TEST_F(DisplayTest, LatchesTakeWritesForTheNextRowOrTheOneAfter) {
    struct Case { int hdw, clock; int32_t byr, cr, bxr; };
    const Case cases[] = {{0x1F, 0, 88, 88, 90}, {0x2B, 1, 83, 84, 85}, {0x3F, 2, 100, 100, 101}};
    for (const Case& c : cases) {
        for (const int reg_number : {BYR, CR, BXR}) {
            const int32_t latch = reg_number == BYR ? c.byr : reg_number == CR ? c.cr : c.bxr;
            struct Write { int32_t after; int row; };
            for (const Write w : {Write{latch - 1, 100}, Write{latch, 101}, Write{latch + 455, 102}}) {
                SetUp();
                window(15, 240, c.hdw, c.clock);
                reg(CR, 0x84);
                reg(RCR, 64 + 100);
                uint64_t request = 0;
                while (!request) {
                    const Event e = event();
                    if ((e.result & ~frame_end) == irq1) request = e.at;
                }
                run_until(request + uint64_t(w.after));
                vdc_write(machine, 0, uint8_t(reg_number));
                vdc_write(machine, 2, reg_number == CR ? 0x84 : 0x10);
                SCOPED_TRACE(testing::Message() << "hdw " << c.hdw << " register " << reg_number << " at " << w.after);
                // The rows before it are drawn, or held with the old value
                // while the beam has not finished them.
                EXPECT_EQ(machine.scan.band_start + machine.render.beam.held_count, w.row);
                if (reg_number == BYR) {
                    EXPECT_EQ(machine.vdc.scroll_y_line, w.row - 1);
                }
            }
        }
    }
}

TEST_F(DisplayTest, TrimmedWindowIsWhatGetsDrawn) {
    struct Case { int height; int first_drawn; int end_drawn; };
    const Case cases[] = {{240, 6, 233}, {241, 7, 233}, {224, 0, 223}, {101, 0, 100}};
    fill_background();
    for (const Case& c : cases) {
        std::fill(frame().begin(), frame().end(), 0);
        window(15, c.height, 0x1F, 0);
        run_frame_events();
        ASSERT_EQ(frames_presented, 1) << c.height;
        frames_presented = 0;
        const int column = picture_left() + 100;
        for (int row = 0; row < frame_rows; ++row) {
            bool drawn = row >= c.first_drawn && row < c.end_drawn;
            EXPECT_EQ(pixel_value(capture[row * frame_pitch + column]), drawn ? 0xFF : 0x00)
                << "height " << c.height << " row " << row;
        }
    }
    // A card that never sets the height gets 256 rows, trimmed to 14-240.
    SetUp();
    machine.vdc.vdw_written = 0;
    start_display(machine);
    run_frame_events();
    EXPECT_EQ(machine.scan.last_line, 255);
    EXPECT_EQ(machine.scan.visible_first, 14);
}

TEST_F(DisplayTest, FrameSkipDrawsOneFrameInEverySetting) {
    struct Case { int skip; std::vector<int> drawn; };
    const Case cases[] = {{1, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, {0, 2, 4, 6}}, {4, {0, 4}}};
    for (const Case& c : cases) {
        SetUp();
        window(15, 240, 0x1F, 0);
        machine.input.frame_skip = c.skip;
        std::vector<int> drawn;
        for (int f = 0; f < 8; ++f) {
            int before = frames_presented;
            run_frame_events();
            if (frames_presented != before) drawn.push_back(f);
        }
        EXPECT_EQ(drawn, c.drawn) << "frame_skip " << c.skip;
    }
}

// The rows before a raster interrupt are drawn before its handler runs;
// the raster compare counts on outside the window without drawing.
TEST_F(DisplayTest, RasterRequestDrawsTheRowsAboveIt) {
    fill_background();
    window(15, 240, 0x1F, 0);
    reg(RCR, 164);
    reg(CR, 0x84);
    Event e{};
    do e = event();
    while ((e.result & ~frame_end) != irq1);
    EXPECT_EQ(e.status, vdc_status::raster);
    EXPECT_EQ(machine.scan.band_start, 100);
    EXPECT_EQ(pixel_value(pixel(99, picture_left())), 0xFF);
    EXPECT_EQ(pixel_value(pixel(100, picture_left())), 0x00);

    // Disabled, the compare still sets the bit.
    reg(CR, 0x80);
    run_frame_events();
    run_until(now() + (17 + 99) * 455 + 400);
    EXPECT_EQ(machine.vdc.vdc_status & vdc_status::raster, vdc_status::raster);
}

TEST_F(DisplayTest, SpriteTableCopyTakesItsTimeAfterVerticalBlank) {
    struct Case { int hdw, clock; uint64_t copy; };
    const Case cases[] = {{0x1F, 0, 1388}, {0x2B, 1, 1040}, {0x3F, 2, 684}};
    for (const Case& c : cases) {
        SetUp();
        window(15, 222, c.hdw, c.clock);
        for (int i = 0; i < 256; ++i) machine.vdc.vram[(0x7F80 + i) & 0xFFFF] = static_cast<uint16_t>(i * 3);
        reg(DCR, 0x01);
        reg(DVSSR, 0x7F80);
        reg(CR, 0x08);
        const std::vector<Event> irqs = interrupts(run_frame_events());
        ASSERT_EQ(irqs.size(), 2u);
        EXPECT_EQ(irqs[0].status, vdc_status::vblank);
        EXPECT_EQ(irqs[1].status, vdc_status::satb_done);
        EXPECT_EQ(irqs[1].at - irqs[0].at, c.copy) << c.hdw;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(machine.scan.satb[i], i * 3);
        EXPECT_EQ(machine.vdc.satb_pending, 0);
    }
    // Past the top of vram the table address wraps.
    machine.vdc.vram[0xFFF0] = 0x1234;
    machine.vdc.vram[0x0000] = 0x5678;
    reg(DVSSR, 0xFFF0);
    run_frame_events();
    EXPECT_EQ(machine.scan.satb[0], 0x1234);
    EXPECT_EQ(machine.scan.satb[16], 0x5678);
}

// The bands after a copy draw the sprites where the new table puts them.
TEST_F(DisplayTest, SpriteTableCopyMovesTheSpritesOfLaterBands) {
    reg(9, 0x00);
    reg(11, 0x1F);
    reg(5, 0x40);
    colour(256 + 16 + 1, 0x1FF);
    for (int r = 0; r < 16; ++r) machine.vdc.vram[0x8000 + r] = 0xFFFF;   // pattern 0x200, index 1
    for (int n = 0; n < 64; ++n) machine.vdc.vram[0x7F00 + 4 * n] = 0;     // line -64
    machine.vdc.vram[0x7F01] = 32 + 20;
    machine.vdc.vram[0x7F02] = 0x200 << 1;
    machine.vdc.vram[0x7F03] = 0x81;
    window(15, 240, 0x1F, 0);
    for (const int y : {20, 60, 20}) {
        machine.vdc.vram[0x7F00] = static_cast<uint16_t>(64 + y);
        reg(19, 0x7F00);
        run_frame_events();
        std::fill(frame().begin(), frame().end(), 0);
        draw_band(machine, 0, 100);
        const int left = picture_left();
        EXPECT_EQ(pixel(y + 5, left + 25), 0x1FF) << y;
        EXPECT_EQ(pixel(y == 20 ? 65 : 25, left + 25), 0) << y;
    }
}

TEST_F(DisplayTest, MaskedDisplayInterruptIsDropped) {
    window(15, 240, 0x1F, 0);
    reg(CR, 0x08);
    machine.timer.irq_mask = 0x02;
    EXPECT_TRUE(interrupts(run_frame_events()).empty());
    EXPECT_EQ(machine.timer.irq_status & 0x02, 0);
    machine.timer.irq_mask = 0;
    EXPECT_EQ(interrupts(run_frame_events()).size(), 1u);
    EXPECT_EQ(machine.timer.irq_status & 0x02, 0x02);
}

TEST_F(DisplayTest, QuitAtVerticalBlankLeavesThePadAlone) {
    window(15, 240, 0x1F, 0);
    machine.pad.pad_state[0] = 0x5A;
    machine.input.quit = true;
    int result = 0;
    for (int i = 0; i < 400 && result != stop_request; ++i) result = event().result;
    EXPECT_EQ(result, stop_request);
    EXPECT_TRUE(machine.output.stopped);
    EXPECT_EQ(machine.pad.pad_state[0], 0x5A);
}

TEST_F(DisplayTest, MidFrameScrollDrawsTheRowsAboveWithTheOldValues) {
    fill_background();
    // Tile 0x101 (colour 2) on map row 20 shows where the vertical scroll lands.
    for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1010 + r] = 0xFF00;
    for (int c = 0; c < 32; ++c) machine.vdc.vram[20 * 32 + c] = 0x101;
    colour(2, 0x007);
    window(15, 240, 0x1F, 0);
    // Early in the line before row 120: taken for row 120.
    run_until((17 + 119) * 455 + 10);
    reg(8, 160 - 1);   // row n shows BYR + n - 119
    EXPECT_EQ(machine.vdc.scroll_y_line, 119);
    // Row 119, the beam inside it, is held with the old scroll.
    EXPECT_EQ(machine.scan.band_start + machine.render.beam.held_count, 120);
    run_frame_events();
    ASSERT_EQ(frames_presented, 1);
    EXPECT_EQ(pixel_value(capture[119 * frame_pitch + picture_left()]), 0xFF);   // old scroll: row 119, map row 14
    // Row 160 of the background (map row 20) reaches row 120.
    for (int row = 120; row < 128; ++row) EXPECT_EQ(pixel_value(capture[row * frame_pitch + picture_left()]), 0x03) << row;
    EXPECT_EQ(pixel_value(capture[128 * frame_pitch + picture_left()]), 0xFF);
}

TEST_F(DisplayTest, SpriteZeroCollisionBoxes) {
    struct Case { int x5, y5; uint16_t attr0, attr5; int hit; };
    const Case cases[] = {
        {115, 115, 0x0000, 0x0000, 1}, {116, 100, 0x0000, 0x0000, 0}, {100, 116, 0x0000, 0x0000, 0},
        {116, 100, 0x0100, 0x0000, 1},   // sprite 0 32 wide
        {100, 147, 0x2000, 0x0000, 1},   // height code 2 counts 48 lines
        {100, 148, 0x2000, 0x0000, 0},
        {84, 84, 0x0000, 0x0000, 0},     {85, 85, 0x0000, 0x0000, 1},
    };
    for (const Case& c : cases) {
        std::memset(machine.scan.satb, 0, sizeof machine.scan.satb);
        for (int n = 1; n < 64; ++n) machine.scan.satb[n * 4 + 0] = machine.scan.satb[n * 4 + 1] = 0x7000;   // far away
        machine.scan.satb[0] = 100;
        machine.scan.satb[1] = 100;
        machine.scan.satb[3] = c.attr0;
        machine.scan.satb[20] = static_cast<uint16_t>(c.y5);
        machine.scan.satb[21] = static_cast<uint16_t>(c.x5);
        machine.scan.satb[23] = c.attr5;
        EXPECT_EQ(sprite0_collision(machine), c.hit) << c.x5 << "," << c.y5;
    }
    // The status bit is set at the window's end and stays until read; the
    // sprites are on, or the frame is in burst mode and fetches none.
    machine.scan.satb[20] = machine.scan.satb[21] = 0x7000;
    reg(5, 0x40);
    window(15, 240, 0x1F, 0);
    run_frame_events();
    EXPECT_EQ(machine.vdc.vdc_status & 0x01, 0x00);
    machine.scan.satb[20] = 110;
    machine.scan.satb[21] = 110;
    run_frame_events();
    EXPECT_EQ(machine.vdc.vdc_status & 0x01, 0x01);
}

// Every window the registers can describe runs inside frame_buffer and
// gives one vertical blank (key sample, interrupt) per frame.
TEST_F(DisplayTest, AnyWindowStaysBoundedAndKeepsOneVerticalBlank) {
    fill_background();
    reg(5, 0xC8);
    for (int n = 0; n < 64; ++n) {
        machine.scan.satb[n * 4] = static_cast<uint16_t>(64 + n * 5);
        machine.scan.satb[n * 4 + 1] = static_cast<uint16_t>(n * 7);
        machine.scan.satb[n * 4 + 3] = static_cast<uint16_t>(0x3100 | (n & 1) << 7);
    }
    sprite_table_written(machine);
    for (const int vds : {0, 15, 255}) {
        for (int height = 1; height <= 512; height += (height < 270 ? 7 : 31)) {
            window(vds, height, 0x1F, 0);
            run_frame_events();
            EXPECT_EQ(interrupts(run_frame_events()).size(), 1u) << "VDS " << vds << " height " << height;
        }
    }
}

}  // namespace
