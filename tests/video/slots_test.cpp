// The processor's VRAM accesses against the controller's slots, one access
// at a time at every cycle of a line.
#include "cpu/cpu.h"
#include "video_fixture.h"

namespace {

class SlotTest : public VideoTest {
protected:
    // A 224-row window at the dot clock, the frame run up to the start of
    // the line that shows window row `row`.
    void at_row(int clock, int hdw, int row) {
        reg(VPR, 0x0F02);
        reg(VDW, 223);
        reg(HDR, uint16_t(hdw));
        vce_write(machine, 0, uint8_t(clock));
        start_display(machine);
        const int line = machine.scan.display_start + row;
        machine.cpu.cpu_regs = CpuRegs{};
        while (machine.scan.event_at < line * cycles_per_line) {
            machine.cpu.cpu_regs.cycle_budget = 0;
            display_event(machine);
        }
        machine.cpu.cpu_regs.cycle_budget = machine.scan.event_at - line * cycles_per_line;
    }
    // The waits of an access at each cycle of the line.
    std::vector<int> waits_across_line() {
        std::vector<int> waits;
        for (int c = 0; c < cycles_per_line; ++c) {
            machine.cpu.cpu_regs.access_cycles = c;
            waits.push_back(vram_slot_wait(machine));
        }
        return waits;
    }
    void sprites_on_row(int row, int count) {
        for (int n = 0; n < count; ++n) {
            machine.scan.satb[n * 4] = uint16_t(64 + row - 4);
            machine.scan.satb[n * 4 + 1] = uint16_t(32 + 16 * n);
            machine.scan.satb[n * 4 + 3] = 0x0080;
        }
        sprite_table_written(machine);
    }
};

}  // namespace

// At 5.37 MHz an access often misses the slot its own wait holds and waits a
// cycle or two more; at 7.16 MHz it never does. Sixteen sprites on the next
// row hold every access from the picture's end for their fetch.
TEST_F(SlotTest, AccessesWaitForSlotsAndTheSpriteFetch) {
    reg(CR, 0x00C0);
    sprites_on_row(101, 16);
    struct Case { int clock, hdw, picture_end; int longest_in_picture; int fetch_hold; };
    // picture_end: the cycle of the line the picture ends on (256 x 4 or
    // 352 x 3 crystal periods); the fetch: 16 x 4 + 7 VDC clocks.
    const Case cases[] = {{0, 0x1F, 341, 2, 71 * 4 / 3}, {1, 0x2B, 352, 0, 71}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clock);
        at_row(c.clock, c.hdw, 100);
        const std::vector<int> waits = waits_across_line();
        int longest = 0;
        for (int t = 0; t < c.picture_end - 1; ++t) longest = std::max(longest, waits[size_t(t)]);
        EXPECT_EQ(longest, c.longest_in_picture);
        // An access as the fetch begins waits for all of it, one after it
        // none to speak of.
        EXPECT_GE(waits[size_t(c.picture_end + 1)], c.fetch_hold - 2);
        EXPECT_LE(waits[size_t(c.picture_end + c.fetch_hold + 2)], 2);
        // Sprites off: nothing to fetch.
        reg(CR, 0x0080);
        EXPECT_LE(waits_across_line()[size_t(c.picture_end + 1)], 2);
        reg(CR, 0x00C0);
        // Burst mode and the lines outside the window: VRAM is the processor's.
        machine.scan.burst = 1;
        for (int w : waits_across_line()) ASSERT_EQ(w, 0);
        machine.scan.burst = 0;
        at_row(c.clock, c.hdw, 230);
        for (int w : waits_across_line()) ASSERT_EQ(w, 0);
    }
}
