// The card that measures what a block transfer into VRAM costs while the
// controller draws and in vertical blank, run headless: its figures against
// the ones measured on real consoles.
#include <cstdio>

#include "card_run.h"

TEST(VramSlotsCard, BlockTransfersCostWhatTheConsoleMeasured) {
    CardRun run;
    if (!run_card(run, "vram_slots", 2500)) GTEST_SKIP() << "card not built: vram_slots";
    ASSERT_TRUE(run.result.started) << run.result.card_error;
    auto word = [&](int address) { return run.word(address); };
    struct Case {
        const char* name;
        int console;
    };
    // 32 and 16 bytes at 5.37 and 7.16 MHz with no sprites and 16 on the
    // line, then in vertical blank: 17 + 6 a byte and the controller's wait.
    const Case cases[10] = {{"256 wide, 32 bytes, no sprites", 270}, {"256 wide, 32 bytes, 16 sprites", 364},
                            {"256 wide, 16 bytes, no sprites", 142}, {"256 wide, 16 bytes, 16 sprites", 234},
                            {"352 wide, 32 bytes, no sprites", 242}, {"352 wide, 32 bytes, 16 sprites", 312},
                            {"352 wide, 16 bytes, no sprites", 128}, {"352 wide, 16 bytes, 16 sprites", 200},
                            {"vertical blank, 32 bytes", 241},       {"vertical blank, 16 bytes", 129}};
    ASSERT_EQ(run.byte(0x2320), 1) << "not all measured; at " << run.byte(0x2321);
    for (int i = 0; i < 10; ++i) {
        std::printf("%s: %d cycles (into RAM %d, into VRAM %d), the console %d\n", cases[i].name,
                    word(0x2300 + 2 * i), word(0x2340 + 4 * i), word(0x2342 + 4 * i), cases[i].console);
        // What a transfer meets depends on where its words fall against the
        // slots and the fetch: the card's delays put them where the
        // console's figures fall, to within two cycles at 5.37 MHz.
        EXPECT_NEAR(word(0x2300 + 2 * i), cases[i].console, 2) << cases[i].name;
    }
}
