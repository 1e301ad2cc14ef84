#include "machine/machine.h"
#include "cpu/cpu.h"
#include "io/joypad.h"
#include "io/timer.h"
#include "video_fixture.h"

namespace {

class ScanlineTest : public VideoTest {
protected:
    // The picture of the last presented frame.
    const uint16_t* const& capture = machine.output.picture;
    int frames_presented = 0;

    void SetUp() override {
        VideoTest::SetUp();
        machine.timer.irq_mask = 0;
        machine.timer.irq_status = 0;
    }

    // One scanline, without the end-of-frame mark; counts presentations.
    int line() {
        const int r = end_of_line(machine) & ~frame_end;
        if (machine.output.presented) ++frames_presented;
        machine.output.presented = false;
        return r;
    }

    // Runs n scanlines; returns the lines (values of scanline after the
    // call) on which end_of_line answered an interrupt.
    std::vector<int> run_lines(int n) {
        std::vector<int> lines;
        for (int i = 0; i < n; ++i) {
            int r = line();
            if (r == 1) lines.push_back(machine.scan.scanline);
            EXPECT_NE(r, stop_request);
        }
        return lines;
    }

    // An opaque background everywhere: tile 0x100 of colour index 1 in sub-palette 0.
    void fill_background() {
        for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1000 + r] = 0x00FF;
        for (int i = 0; i < 32 * 32; ++i) machine.vdc.vram[i] = 0x100;
        reg(9, 0x00);
        reg(11, 0x1F);
        reg(5, 0x80);
        colour(0, 0x000);
        colour(1, 0x1FF);
    }
};

TEST_F(ScanlineTest, TrimmedWindowIsWhatGetsDrawn) {
    struct Case { int last; int first_drawn; int end_drawn; };
    const Case cases[] = {{255, 14, 241}, {239, 6, 233}, {240, 7, 233}, {223, 0, 223}, {100, 0, 100}};
    fill_background();
    for (const Case& c : cases) {
        std::fill(frame().begin(), frame().end(), 0);
        machine.scan.last_line = c.last;
        machine.scan.scanline = 262;
        run_lines(263);
        ASSERT_EQ(frames_presented, 1) << c.last;
        frames_presented = 0;
        const int column = picture_left() + 100;
        for (int row = 0; row < frame_rows; ++row) {
            bool drawn = row >= c.first_drawn && row < c.end_drawn;
            EXPECT_EQ(pixel_value(capture[row * frame_pitch + column]), drawn ? 0xFF : 0x00)
                << "last_line " << c.last << " row " << row;
        }
    }
}

TEST_F(ScanlineTest, FrameSkipDrawsOneFrameInEverySetting) {
    struct Case { int skip; std::vector<int> drawn; };
    const Case cases[] = {{1, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, {0, 2, 4, 6}}, {4, {0, 4}}};
    for (const Case& c : cases) {
        machine.input.frame_skip = c.skip;
        machine.scan.skip_counter = 0;
        machine.scan.scanline = 262;
        std::vector<int> drawn;
        for (int f = 0; f < 8; ++f) {
            int before = frames_presented;
            run_lines(263);
            if (frames_presented != before) drawn.push_back(f);
        }
        EXPECT_EQ(drawn, c.drawn) << "frame_skip " << c.skip;
    }
}

TEST_F(ScanlineTest, RasterCompareInsideAndOutsideTheWindow) {
    fill_background();
    machine.scan.last_line = 239;
    reg(6, 164);
    reg(5, 0x84);
    machine.scan.scanline = 262;
    run_lines(100);
    EXPECT_EQ(machine.scan.scanline, 99);
    EXPECT_EQ(line(), 1);
    EXPECT_EQ(machine.scan.scanline, 100);
    EXPECT_EQ(machine.vdc.vdc_status & 0x04, 0x04);
    EXPECT_EQ(machine.scan.band_start, 100);
    EXPECT_EQ(pixel_value(pixel(99, picture_left())), 0xFF);
    EXPECT_EQ(pixel_value(pixel(100, picture_left())), 0x00);
    EXPECT_EQ(line(), 0);
    EXPECT_EQ(machine.vdc.vdc_status & 0x04, 0);

    // Disabled: only the status bit, inside the window; nothing outside.
    reg(5, 0x80);
    machine.scan.scanline = 99;
    EXPECT_EQ(line(), 0);
    EXPECT_EQ(machine.vdc.vdc_status & 0x04, 0x04);
    reg(6, 64 + 250);
    machine.scan.scanline = 249;
    EXPECT_EQ(line(), 0);
    EXPECT_EQ(machine.vdc.vdc_status & 0x04, 0);
    reg(5, 0x84);
    machine.scan.scanline = 249;
    EXPECT_EQ(line(), 1);
    EXPECT_EQ(machine.vdc.vdc_status & 0x04, 0x04);
}

TEST_F(ScanlineTest, VerticalBlankWaitsForRasterOnTheSameLine) {
    machine.scan.last_line = 239;
    reg(6, 64 + 240);
    reg(5, 0x0C);
    machine.scan.scanline = 200;
    EXPECT_EQ(run_lines(50), (std::vector<int>{240, 241}));
    EXPECT_EQ(machine.vdc.vdc_status & 0x20, 0x20);
    EXPECT_EQ(machine.scan.vblank_deferred, 0);
}

TEST_F(ScanlineTest, SpriteTableCopyAndCompletion) {
    machine.scan.last_line = 239;
    for (int i = 0; i < 256; ++i) machine.vdc.vram[(0x7F80 + i) & 0xFFFF] = static_cast<uint16_t>(i * 3);
    reg(15, 0x01);
    reg(19, 0x7F80);
    machine.scan.scanline = 238;
    run_lines(1);
    EXPECT_EQ(machine.scan.satb[1], 0);
    EXPECT_EQ(run_lines(1), std::vector<int>{});
    EXPECT_EQ(machine.scan.scanline, 240);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(machine.scan.satb[i], i * 3);
    EXPECT_EQ(machine.vdc.satb_pending, 1);
    EXPECT_EQ(machine.vdc.vdc_status & 0x08, 0);
    EXPECT_EQ(run_lines(3), std::vector<int>{});
    EXPECT_EQ(run_lines(1), std::vector<int>{244});
    EXPECT_EQ(machine.vdc.vdc_status & 0x08, 0x08);
    EXPECT_EQ(machine.vdc.satb_pending, 0);

    // Past the top of vram the table address wraps.
    machine.vdc.vram[0xFFF0] = 0x1234;
    machine.vdc.vram[0x0000] = 0x5678;
    reg(19, 0xFFF0);
    machine.scan.scanline = 239;
    run_lines(1);
    EXPECT_EQ(machine.scan.satb[0], machine.vdc.vram[0xFFF0]);
    EXPECT_EQ(machine.scan.satb[16], machine.vdc.vram[0x0000]);
}

// The bands after a copy draw the sprites where the new table puts them.
TEST_F(ScanlineTest, SpriteTableCopyMovesTheSpritesOfLaterBands) {
    reg(9, 0x00);
    reg(11, 0x1F);
    reg(5, 0x40);
    colour(256 + 16 + 1, 0x1FF);
    for (int r = 0; r < 16; ++r) machine.vdc.vram[0x8000 + r] = 0xFFFF;   // pattern 0x200, index 1
    for (int n = 0; n < 64; ++n) machine.vdc.vram[0x7F00 + 4 * n] = 0;     // line -64
    machine.vdc.vram[0x7F01] = 32 + 20;
    machine.vdc.vram[0x7F02] = 0x200 << 1;
    machine.vdc.vram[0x7F03] = 0x81;
    machine.scan.last_line = 239;
    for (const int y : {20, 60, 20}) {
        machine.vdc.vram[0x7F00] = static_cast<uint16_t>(64 + y);
        reg(19, 0x7F00);
        machine.scan.scanline = 239;
        run_lines(1);
        std::fill(frame().begin(), frame().end(), 0);
        draw_band(machine, 0, 100);
        const int left = picture_left();
        EXPECT_EQ(pixel(y + 5, left + 25), 0x1FF) << y;
        EXPECT_EQ(pixel(y == 20 ? 65 : 25, left + 25), 0) << y;
    }
}

TEST_F(ScanlineTest, MaskedDisplayInterruptIsDropped) {
    machine.scan.last_line = 239;
    reg(5, 0x08);
    machine.timer.irq_mask = 0x02;
    machine.scan.scanline = 239;
    EXPECT_EQ(line(), 0);
    EXPECT_EQ(machine.timer.irq_status & 0x02, 0);
    machine.timer.irq_mask = 0;
    machine.scan.scanline = 239;
    EXPECT_EQ(line(), 1);
    EXPECT_EQ(machine.timer.irq_status & 0x02, 0x02);
}

TEST_F(ScanlineTest, QuitAtVerticalBlankLeavesThePadAlone) {
    machine.scan.last_line = 239;
    machine.pad.pad_state[0] = 0x5A;
    machine.input.quit = true;
    machine.scan.scanline = 239;
    EXPECT_EQ(line(), stop_request);
    EXPECT_EQ(machine.pad.pad_state[0], 0x5A);
}

// A program that moves its vertical blank back behind the raster takes the
// frame's key sample with it; a quitting frame still ends by its last line.
TEST_F(ScanlineTest, QuitEndsTheFrameWhoseVerticalBlankMovedBehindTheRaster) {
    machine.scan.last_line = 239;
    machine.scan.scanline = 0;
    machine.scan.frame_lines = 0;
    run_lines(200);
    machine.scan.last_line = 105;
    machine.input.quit = true;
    int lines = 0;
    while (lines < lines_per_frame - 200 && line() != stop_request) ++lines;
    EXPECT_EQ(lines, lines_per_frame - 200 - 1);
    EXPECT_TRUE(machine.output.stopped);
}

TEST_F(ScanlineTest, MidFrameScrollDrawsTheLinesAboveWithTheOldValues) {
    fill_background();
    // Tile 0x101 (colour 2) on map row 20 shows where the vertical scroll lands.
    for (int r = 0; r < 8; ++r) machine.vdc.vram[0x1010 + r] = 0xFF00;
    for (int c = 0; c < 32; ++c) machine.vdc.vram[20 * 32 + c] = 0x101;
    colour(2, 0x007);
    machine.scan.last_line = 239;
    machine.scan.scanline = 262;
    run_lines(121);
    ASSERT_EQ(machine.scan.scanline, 120);
    reg(8, 160 - 1);   // line n shows row BYR + n - 119
    EXPECT_EQ(machine.vdc.scroll_y_line, 119);
    run_lines(1);
    EXPECT_EQ(machine.scan.band_start, 120);
    EXPECT_EQ(pixel_value(pixel(119, picture_left())), 0xFF);   // old scroll: row 119, map row 14
    EXPECT_EQ(pixel_value(pixel(120, picture_left())), 0x00);
    run_lines(239 - 121);
    ASSERT_EQ(frames_presented, 1);
    // Row 160 of the background (map row 20) reaches line 120.
    for (int line = 120; line < 128; ++line) EXPECT_EQ(pixel_value(capture[line * frame_pitch + picture_left()]), 0x03) << line;
    EXPECT_EQ(pixel_value(capture[128 * frame_pitch + picture_left()]), 0xFF);
}

TEST_F(ScanlineTest, SpriteZeroCollisionBoxes) {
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
    // The status bit follows the test at the window's last line.
    machine.scan.satb[20] = machine.scan.satb[21] = 0x7000;
    machine.scan.last_line = 239;
    machine.scan.scanline = 238;
    run_lines(1);
    EXPECT_EQ(machine.vdc.vdc_status & 0x01, 0x00);
    machine.scan.satb[20] = 110;
    machine.scan.satb[21] = 110;
    machine.scan.scanline = 238;
    run_lines(1);
    EXPECT_EQ(machine.vdc.vdc_status & 0x01, 0x01);
}

// Every window the register can describe runs inside frame_buffer, and a
// window too tall for the frame still gives one vertical blank (key sample,
// interrupt) per frame.
TEST_F(ScanlineTest, AnyWindowHeightStaysBoundedAndKeepsVerticalBlank) {
    fill_background();
    reg(5, 0xC8);
    for (int n = 0; n < 64; ++n) {
        machine.scan.satb[n * 4] = static_cast<uint16_t>(64 + n * 5);
        machine.scan.satb[n * 4 + 1] = static_cast<uint16_t>(n * 7);
        machine.scan.satb[n * 4 + 3] = static_cast<uint16_t>(0x3100 | (n & 1) << 7);
    }
    sprite_table_written(machine);
    for (int last = 0; last < 512; last += (last < 270 ? 1 : 17)) {
        machine.scan.last_line = last;
        machine.scan.scanline = 262;
        std::vector<int> irqs = run_lines(263 * 2);
        EXPECT_EQ(irqs.size(), 2u) << "last_line " << last;
    }
}

}  // namespace
