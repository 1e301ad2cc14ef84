// The display controller's copies in its own time (the sprite table's and
// VRAM-to-VRAM) and burst mode, through the ports as a program uses them and
// the display's events as the execution loop hands them over.
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "io/timer.h"
#include "machine/state.h"
#include "video_fixture.h"

namespace {

class DmaTest : public VideoTest {
protected:
    void SetUp() override {
        VideoTest::SetUp();
        machine.timer.irq_mask = 0;
        machine.timer.irq_status = 0;
        machine.cpu.cpu_regs = CpuRegs{};
    }

    // A window of VDS 23 (the window on frame line 25, as usual for 224
    // rows) and `height` rows, HDW and the dot clock as given, background
    // on; the frame starts afresh with it.
    void window(int height, int hdw, int clock, uint16_t cr = 0x80, int vds = 23) {
        machine.vdc.vdc_status = 0;
        machine.vdc.satb_pending = 0;
        reg(MWR, 0);
        reg(VPR, uint16_t(vds << 8 | 2));
        reg(VDW, uint16_t(height - 1));
        reg(HDR, uint16_t(hdw));
        reg(CR, cr);
        vce_write(machine, 0, uint8_t(clock));
        machine.scan.raster_counter = 0;
        start_display(machine);
    }

    int32_t now() const { return frame_time(machine); }

    // The next event on its cycle, as the loop hands it over.
    int event() {
        machine.cpu.cpu_regs.cycle_budget = 0;
        const int result = display_event(machine);
        machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
        return result;
    }
    void to_next_frame() {
        while (!(event() & frame_end)) {
        }
    }
    // Every event up to frame time t (of this frame), then the processor at t, where a
    // port access lands.
    void run_until(int32_t t) {
        while (machine.scan.event_at <= t) event();
        machine.cpu.cpu_regs.cycle_budget = machine.scan.event_at - t;
    }
    // Events until the status has all of `bits`; the frame time of the
    // event that set the last of them.
    int32_t run_until_status(uint8_t bits) {
        for (int n = 0; n < 2000; ++n) {
            const int32_t at = machine.scan.event_at;
            event();
            if ((machine.vdc.vdc_status & bits) == bits) return at;
        }
        ADD_FAILURE() << "status bits " << int(bits) << " never set";
        return -1;
    }
    // A pixel of the picture last presented.
    uint16_t shown(int row, int x) const {
        return machine.output.picture[row * frame_pitch + (frame_pitch - machine.vdc.display_width) / 2 + x];
    }
    void copy(uint16_t from, uint16_t to, uint16_t words) {
        reg(SOUR, from);
        reg(DESR, to);
        reg(LENR, uint16_t(words - 1));
    }
    // A word as the processor reads it: MARR written, VRR read.
    uint16_t read_word(uint16_t address) {
        reg(MARR, address);
        vdc_write(machine, 0, VWR);
        return uint16_t(vdc_read(machine, 2) | vdc_read(machine, 3) << 8);
    }
    void write_word(uint16_t address, uint16_t value) {
        reg(MAWR, address);
        reg(VWR, value);
    }
    void fill(uint16_t from, int words, uint16_t first) {
        for (int i = 0; i < words; ++i) machine.vdc.vram[uint16_t(from + i)] = uint16_t(first + i);
    }
};

// Asked for during the display, a copy runs from the vertical-blank request,
// after the sprite table copy if that is due: its end in cycles after the
// request, at each dot clock, as the console's test programs measure them
// from the raster request of line 220 less the vertical blank's own figure.
TEST_F(DmaTest, CopyAskedForDuringTheDisplayEndsAtTheConsolesTimes) {
    struct Mode {
        const char* name;
        int clock, hdw;
        int satb, v128, v256, v512, satb_v256;
    };
    const Mode modes[] = {{"5.37 MHz", 0, 0x1F, 1388, 692, 1386, 2772, 2780},
                          {"7.16 MHz", 1, 0x2B, 1040, 520, 1040, 2078, 2082},
                          {"10.74 MHz", 2, 0x3F, 684, 342, 684, 1370, 1374}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        struct Case {
            int words;
            bool satb;
            int expected;
        };
        const Case cases[] = {{0, true, mode.satb},     {128, false, mode.v128}, {256, false, mode.v256},
                              {512, false, mode.v512}, {256, true, mode.satb_v256}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.words);
            window(224, mode.hdw, mode.clock);
            run_until(100 * cycles_per_line);
            if (c.satb) reg(DVSSR, 0x7F00);
            if (c.words) copy(0x1000, 0x2000, uint16_t(c.words));
            EXPECT_EQ(machine.vdc.dma.vram_state, c.words ? 1 : 0) << "waits for vertical blank";
            const int32_t blank = run_until_status(vdc_status::vblank);
            const int32_t end = run_until_status(c.words ? vdc_status::vram_done : vdc_status::satb_done);
            EXPECT_EQ(end - blank, c.expected);
        }
    }
}

// Asked for in vertical blank the copy starts at once, at the same pace;
// asked for while the sprite table copy runs, after it.
TEST_F(DmaTest, CopyAskedForInVerticalBlankStartsAtOnce) {
    window(224, 0x2B, 1);
    reg(DVSSR, 0x7F00);
    const int32_t blank = run_until_status(vdc_status::vblank);
    run_until(blank + 100);
    copy(0x1000, 0x2000, 256);
    EXPECT_EQ(run_until_status(vdc_status::vram_done), blank + 2082) << "after the table";

    // The next frame, before its window: nothing in the way.
    to_next_frame();
    run_until(10 * cycles_per_line);
    vdc_read(machine, 0);
    const int32_t asked = now();
    copy(0x1000, 0x2000, 128);
    EXPECT_EQ(run_until_status(vdc_status::vram_done), asked + 520);
}

// Each word reaches VRAM when the copy gets to it: a program reading the
// destination early sees the old words there, and the words it writes into
// the source before the copy gets to them are the ones copied.
TEST_F(DmaTest, WordsReachVramAsTheCopyGoes) {
    window(224, 0x2B, 1);
    fill(0x1000, 256, 0x5000);
    fill(0x2000, 256, 0x0100);
    run_until_status(vdc_status::vblank);
    const int32_t asked = now();
    copy(0x1000, 0x2000, 256);
    // 128 words take 520 cycles.
    run_until(asked + 520);
    EXPECT_EQ(read_word(0x2000 + 120), 0x5000 + 120);
    EXPECT_EQ(read_word(0x2000 + 136), 0x0100 + 136);
    write_word(0x1000 + 10, 0xAAAA);
    write_word(0x1000 + 200, 0xBBBB);
    // A word written in the destination ahead of the copy is copied over.
    write_word(0x2000 + 220, 0xCCCC);
    EXPECT_EQ(machine.vdc.vdc_status & vdc_status::vram_done, 0);
    run_until_status(vdc_status::vram_done);
    EXPECT_EQ(read_word(0x2000 + 10), 0x5000 + 10);
    EXPECT_EQ(read_word(0x2000 + 200), 0xBBBB);
    EXPECT_EQ(read_word(0x2000 + 220), 0x5000 + 220);
    EXPECT_EQ(read_word(0x2000 + 255), 0x5000 + 255);
}

// DCR bits 2 and 3 step the source and the destination down; the
// registers end past the last word, LENR at 0xFFFF.
TEST_F(DmaTest, DirectionBitsStepEitherAddressDown) {
    struct Case {
        uint16_t dcr, source, destination;
        uint16_t source_after, destination_after;
    };
    const Case cases[] = {{0x0000, 0x1000, 0x2000, 0x1004, 0x2004},
                          {0x0004, 0x1003, 0x2000, 0x0FFF, 0x2004},
                          {0x0008, 0x1000, 0x2003, 0x1004, 0x1FFF},
                          {0x000C, 0x1003, 0x2003, 0x0FFF, 0x1FFF},
                          {0x000C, 0x0001, 0xFFF0, 0xFFFD, 0xFFEC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dcr);
        window(224, 0x2B, 1);
        for (int i = 0; i < 4; ++i) machine.vdc.vram[uint16_t(c.source + (c.dcr & 4 ? -i : i))] = uint16_t(0x700 + i);
        reg(DCR, c.dcr);
        copy(c.source, c.destination, 4);
        run_until_status(vdc_status::vram_done);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(machine.vdc.vram[uint16_t(c.destination + (c.dcr & 8 ? -i : i))], 0x700 + i) << i;
        EXPECT_EQ(machine.vdc.vdc_registers[SOUR], c.source_after);
        EXPECT_EQ(machine.vdc.vdc_registers[DESR], c.destination_after);
        EXPECT_EQ(machine.vdc.vdc_registers[LENR], 0xFFFF);
    }
}

// LENR counts the words still to come: written while a copy runs, the copy
// goes on from where it is with the new count, and no second copy starts.
TEST_F(DmaTest, LengthWrittenWhileACopyRunsIsTheCountLeft) {
    window(224, 0x2B, 1);
    fill(0x1000, 512, 0x3000);
    run_until_status(vdc_status::vblank);
    const int32_t asked = now();
    copy(0x1000, 0x2000, 512);
    run_until(asked + 520);
    reg(LENR, 15);
    const int32_t end = run_until_status(vdc_status::vram_done);
    // 128 words by then, give or take the word the write landed on.
    const int copied = machine.vdc.vdc_registers[DESR] - 0x2000;
    EXPECT_GE(copied, 128 + 16);
    EXPECT_LE(copied, 129 + 16);
    EXPECT_EQ(machine.vdc.vram[0x2000 + copied - 1], 0x3000 + copied - 1);
    EXPECT_EQ(machine.vdc.vram[0x2000 + copied], 0);
    EXPECT_NEAR(end - asked, 520 + 65, 5);
    EXPECT_EQ(machine.vdc.dma.vram_state, 0);
}

// The sprite table copy reads VRAM word by word over its time: a word of
// the source written before the copy gets to it is the one copied.
TEST_F(DmaTest, SpriteTableCopyReadsVramAsItGoes) {
    window(224, 0x1F, 0);
    fill(0x7F00, 256, 0x100);
    reg(DVSSR, 0x7F00);
    const int32_t blank = run_until_status(vdc_status::vblank);
    run_until(blank + 1388 / 2);
    write_word(0x7F00 + 5, 0xAAAA);
    write_word(0x7F00 + 250, 0xBBBB);
    run_until_status(vdc_status::satb_done);
    EXPECT_EQ(machine.scan.satb[5], 0x105);
    EXPECT_EQ(machine.scan.satb[250], 0xBBBB);
    EXPECT_EQ(machine.scan.satb[255], 0x1FF);
}

// Background and sprites both off at the vertical sync: the frame that
// follows draws nothing whatever CR says later, tests no collision and
// starts a copy at once even in its window. One of them on: as usual.
TEST_F(DmaTest, BurstModeIsTakenAtTheVerticalSync) {
    for (int i = 0; i < 16; ++i) machine.vdc.vram[0x1000 + i] = 0xFFFF;   // tile 0x100: colour 15
    for (int i = 0; i < 32 * 32; ++i) machine.vdc.vram[i] = 0x100;
    colour(0, 0x007);
    colour(15, 0x1C0);
    colour(256, 0x038);
    // Sprites 0 and 1 on top of each other.
    machine.scan.satb[0] = machine.scan.satb[4] = 100;
    machine.scan.satb[1] = machine.scan.satb[5] = 100;
    window(224, 0x1F, 0, 0x0000);
    to_next_frame();
    EXPECT_EQ(machine.scan.burst, 1);
    vdc_read(machine, 0);
    reg(CR, 0x00C0);
    run_until(40 * cycles_per_line);
    ASSERT_EQ(machine.scan.in_window, 1);
    copy(0x1000, 0x3000, 128);
    EXPECT_EQ(machine.vdc.dma.vram_state, 2) << "started at once";
    const int32_t asked = now();
    EXPECT_EQ(run_until_status(vdc_status::vram_done), asked + 692);
    to_next_frame();
    EXPECT_EQ(machine.vdc.vdc_status & vdc_status::collision, 0);
    const uint16_t border = machine.vce.palette_map[256];
    EXPECT_EQ(shown(50, 10), border);
    EXPECT_EQ(shown(200, 200), border);

    // CR on at this sync: drawn, and the copy waits for vertical blank.
    EXPECT_EQ(machine.scan.burst, 0);
    run_until(40 * cycles_per_line);
    copy(0x1000, 0x3000, 128);
    EXPECT_EQ(machine.vdc.dma.vram_state, 1);
    to_next_frame();
    EXPECT_EQ(machine.vdc.vdc_status & vdc_status::collision, vdc_status::collision);
    EXPECT_EQ(shown(50, 10), machine.vce.palette_map[15]);
}

// Burst mode is locked in at the vertical sync: for a window of 208, 224 or
// 240 rows centred with its usual VDS (31, 23, 15), background and sprites
// turned off by the raster handler of row 229, 237 or 245 (RCR + 64) count
// for the next frame, and a row later they miss its sync.
TEST_F(DmaTest, BurstModeIsDecidedBetweenTheRowsTheConsoleShows) {
    struct Case {
        int height, vds, row;
        uint8_t burst;
    };
    const Case cases[] = {{208, 31, 229, 1}, {208, 31, 230, 0}, {224, 23, 237, 1},
                          {224, 23, 238, 0}, {240, 15, 245, 1}, {240, 15, 246, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        window(c.height, 0x1F, 0, 0x00C4, c.vds);
        reg(RCR, uint16_t(64 + c.row));
        // The request of the row, or the sync if that comes first; then
        // the handler's write.
        bool ended = false;
        while (!(machine.vdc.vdc_status & vdc_status::raster) && !ended) ended = event() & frame_end;
        reg(CR, 0x0004);
        if (!ended) to_next_frame();
        EXPECT_EQ(machine.scan.burst, c.burst);
    }
}

// A state saved while a copy runs goes on with it where it stood.
TEST_F(DmaTest, StateSavedInTheMiddleOfACopyGoesOnWithIt) {
    // One bank that loops on itself from its reset vector.
    std::vector<uint8_t> card(8192, 0xEA);
    card[0] = 0x80;   // BRA -2
    card[1] = 0xFE;
    for (int v = 0x1FF6; v < 0x2000; v += 2) {
        card[size_t(v)] = 0x00;
        card[size_t(v) + 1] = 0xE0;
    }
    std::string error;
    ASSERT_EQ(load_card(machine, card.data(), card.size(), "loop.pce", &error), 0) << error;
    run_frame(machine, FrameInput{});
    fill(0, 0x8000, 0x1234);
    // 32,768 words: about a frame and a half at 5.37 MHz, from the frame's
    // start (its top blank).
    copy(0x0000, 0x8000, 0x8000);
    run_frame(machine, FrameInput{});
    ASSERT_EQ(machine.vdc.dma.vram_state, 2);
    const std::vector<uint8_t> saved = save_state(machine);
    auto after = [&] {
        for (int f = 0; f < 2; ++f) run_frame(machine, FrameInput{});
        return std::vector<uint16_t>(machine.vdc.vram, machine.vdc.vram + 65536);
    };
    const std::vector<uint16_t> straight = after();
    EXPECT_EQ(machine.vdc.dma.vram_state, 0);
    EXPECT_EQ(straight[0xFFFF], 0x1234 + 0x7FFF);
    ASSERT_EQ(load_state(machine, saved.data(), saved.size(), BackupRamOnLoad::from_state, &error), 0) << error;
    EXPECT_EQ(machine.vdc.dma.vram_state, 2);
    EXPECT_TRUE(after() == straight);
}

}  // namespace
