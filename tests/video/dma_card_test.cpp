// The card that times the display controller's copies as a program on the
// console does, run headless: each figure it keeps in work RAM against the
// one measured on real consoles.
#include <cstdio>
#include <cstdlib>

#include "card_run.h"

namespace {

TEST(DmaTimingCard, CopiesEndAtTheConsolesTimesInEveryMode) {
    CardRun run;
    if (!run_card(run, "dma_timing", 3500)) GTEST_SKIP() << "card not built: dma_timing";
    ASSERT_TRUE(run.result.started) << run.result.card_error;
    auto byte = [&](int address) { return run.byte(address); };
    auto word = [&](int address) { return run.word(address); };
    ASSERT_EQ(byte(0x23A0), 1) << "not all measured; at figure " << byte(0x23A1);

    // The notes' table: cycles from the raster request of line 220 to the
    // end of each copy.
    struct Mode {
        const char* name;
        int figures[5];   // SATB; 128, 256 and 512 words; SATB then 256 words
        int slack;        // how far ours may be from the console's
    };
    const Mode modes[8] = {
        {"256x222", {2398, 1702, 2396, 3782, 3790}, 0},       {"256x224", {3308, 2612, 3306, 4692, 4700}, 0},
        {"352x222", {2042, 1522, 2042, 3080, 3084}, 0},       {"352x224", {2952, 2432, 2952, 3990, 3994}, 0},
        {"512x222", {1700, 1358, 1700, 2386, 2390}, 0},       {"512x224", {2610, 2268, 2610, 3296, 3300}, 0},
        // The window cut to 241 rows by the 263-line frame's sync puts the
        // vertical blank a cycle after the console's there.
        {"352x240", {10232, 9712, 10232, 11270, 11274}, 0}, {"352x242", {10686, 10168, 10686, 11724, 11728}, 1},
    };
    const char* kinds[5] = {"SATB", "128 words", "256 words", "512 words", "SATB and 256 words"};
    for (int mode = 0; mode < 8; ++mode)
        for (int kind = 0; kind < 5; ++kind) {
            SCOPED_TRACE(std::string(modes[mode].name) + ", " + kinds[kind]);
            const int n = mode * 5 + kind;
            const int figure = word(0x2300 + 2 * n), console = modes[mode].figures[kind];
            std::printf("%s %-18s %5d (either frame %5d), the console %5d\n", modes[mode].name, kinds[kind], figure,
                        word(0x2350 + 2 * n), console);
            EXPECT_LE(std::abs(figure - console), modes[mode].slack) << figure;
            // The request lands inside a NOP in every other frame: one cycle later.
            EXPECT_EQ(word(0x2350 + 2 * n), figure - 1);
        }
}

}  // namespace
