// Cheat codes and the RAM search on the demo card, whose banner's scroll
// position is a counter at zero page $01 (logical 2001, work RAM offset 1)
// that the game adds one to every frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frontend/card_file.h"
#include "frontend/cheats.h"
#include "machine/machine.h"

namespace fs = std::filesystem;

namespace {

// The parser cases below turn logical 2001 into 0x1F0001, so this is the byte that a code
// beginning "2001:" writes.
constexpr uint32_t scroll = work_ram_address + 1;

// Puts the demo card into a machine of its own. A missing or refused card leaves loaded false
// instead of failing, so a test must look at it before it runs frames, and skip.
struct DemoRun {
    std::unique_ptr<Machine> m = std::make_unique<Machine>();
    bool loaded = false;
    DemoRun() {
        const std::string card = std::string(MAROVANE_CARDS) + "/demo.pce";
        loaded = fs::exists(card) && load_card_file(*m, card.c_str()) == 0;
    }
    // The writes go in after the frame has run, so a byte read afterwards shows the cheat's value
    // and not what the game left there. With the default empty list the game runs undisturbed.
    void frames(int n, const std::vector<CheatWrite>& writes = {}) {
        for (int i = 0; i < n; ++i) {
            run_frame(*m, FrameInput{});
            apply_cheat_writes(*m, writes);
        }
    }
    // Follows the pointer without a check: the address must be one cheat_byte reaches, since it
    // returns null for others.
    uint8_t byte(uint32_t address) { return *cheat_byte(*m, address); }
};

TEST(CheatCode, ParsesTheFormsAndSaysWhyNot) {
    struct Case {
        const char* code;
        bool ok;
        std::vector<CheatWrite> writes;
        const char* reason;   // a piece of the message
    };
    // A logical address from 2000 to 3FFF becomes an offset into work RAM: 3fff less 2000 is 1FFF,
    // which gives 0x1F1FFF. The third number is the byte to compare with, and -1 stands for a code
    // without a compare.
    const Case cases[] = {
        {"1F0001:40", true, {{0x1F0001, 0x40, -1}}, ""},
        {"2001:40", true, {{0x1F0001, 0x40, -1}}, ""},           // logical work RAM
        {" 0x3fff : ff ", true, {{0x1F1FFF, 0xFF, -1}}, ""},
        {"$2010:05?63", true, {{0x1F0010, 0x05, 0x63}}, ""},
        {"080000:01+2002:02", true, {{0x080000, 1, -1}, {0x1F0002, 2, -1}}, ""},
        {"", false, {}, "empty"},
        {"2001", false, {}, "ADDR:VALUE"},
        {"2001:100", false, {}, "not a byte value"},
        {"2001:4G", false, {}, "not a byte value"},
        {"2001:40?", false, {}, "compare"},
        {"zz:01", false, {}, "not an address"},
        {"4000:01", false, {}, "cheats reach"},                   // logical, not work RAM
        {"1EE000:01", false, {}, "cheats reach"},                 // backup RAM: saved games stay the game's
        {"2001:40+", false, {}, "ADDR:VALUE"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a message left by an earlier row cannot satisfy a later one.
        std::vector<CheatWrite> writes;
        std::string error;
        EXPECT_EQ(parse_cheat_code(c.code, &writes, &error), c.ok) << c.code;
        if (c.ok) EXPECT_EQ(writes, c.writes) << c.code;
        else EXPECT_NE(error.find(c.reason), std::string::npos) << c.code << " -> " << error;
    }
}

TEST(CheatCode, CardRamOnlyOnACardThatHasIt) {
    DemoRun demo;
    if (!demo.loaded) GTEST_SKIP() << "the demo card was not built";
    EXPECT_EQ(cheat_byte(*demo.m, card_ram_address), nullptr);
    EXPECT_NE(cheat_byte(*demo.m, work_ram_address + 0x1FFF), nullptr);
    // Work RAM is 0x2000 bytes long: offset 0x1FFF is its last byte and 0x2000 the first one
    // outside.
    EXPECT_EQ(cheat_byte(*demo.m, work_ram_address + 0x2000), nullptr);
    // The flag alone opens card RAM to cheats; the card need not be loaded again.
    demo.m->card.has_card_ram = true;
    EXPECT_EQ(cheat_byte(*demo.m, card_ram_address + 0x7FFF), demo.m->memory.card_ram + 0x7FFF);
}

TEST(CheatCode, HoldsTheDemosCounterAndTheCompareFormWaitsForItsByte) {
    DemoRun demo;
    if (!demo.loaded) GTEST_SKIP() << "the demo card was not built";
    demo.frames(30);
    const uint8_t before = demo.byte(scroll);
    demo.frames(5);
    // A counter that stood still by itself would look the same as one held by a cheat.
    ASSERT_NE(demo.byte(scroll), before) << "the counter counts without a cheat";

    std::vector<CheatWrite> hold;
    ASSERT_TRUE(parse_cheat_code("2001:40", &hold, nullptr));
    for (int i = 0; i < 20; ++i) {
        // One frame at a time: the game steps 40 to 41, then the cheat puts 40 back before the
        // check.
        demo.frames(1, hold);
        ASSERT_EQ(demo.byte(scroll), 0x40) << "frame " << i;
    }
    // Written back only when the byte reads 41: the game's one step from 40.
    std::vector<CheatWrite> when;
    ASSERT_TRUE(parse_cheat_code("2001:40?41", &when, nullptr));
    demo.frames(10, when);
    EXPECT_EQ(demo.byte(scroll), 0x40);
    // The parse has to replace the list and not add to it: the old write, still waiting for 41,
    // would go on holding the byte at 40.
    ASSERT_TRUE(parse_cheat_code("2001:40?99", &when, nullptr));
    demo.frames(10, when);
    // The byte runs from 41 to 4A in these ten frames and never reads 99, so nothing is written.
    EXPECT_EQ(demo.byte(scroll), 0x40 + 10);
}

TEST(RamSearch, FindsTheDemosCounterInAFewSteps) {
    DemoRun demo;
    if (!demo.loaded) GTEST_SKIP() << "the demo card was not built";
    demo.frames(30);
    RamSearch search;
    // The search begins with every byte of work RAM, 0x2000 or 8192 of them, as a candidate.
    search.start(ram_view(*demo.m));
    const size_t all = search.candidates().size();
    EXPECT_EQ(all, 8192u);
    // Up by one a frame: greater, greater, then equal to what it shows now.
    demo.frames(1);
    // Compares with the values seen at start. The counter is one byte, so "greater" would lose it
    // on a frame where it wraps from FF to 00.
    search.step(ram_view(*demo.m), SearchTest::greater);
    demo.frames(1);
    search.step(ram_view(*demo.m), SearchTest::greater);
    demo.frames(3);
    search.step(ram_view(*demo.m), SearchTest::changed);
    // No frame has run since the step before. The counter passes "changed" and then "unchanged"
    // because each step makes the RAM it was given the reference for the next.
    search.step(ram_view(*demo.m), SearchTest::unchanged);
    search.step(ram_view(*demo.m), SearchTest::equal, demo.byte(scroll));
    ASSERT_FALSE(search.candidates().empty());
    // Other bytes that rise in the same way and hold the same value cannot be told from the
    // counter, so a few may remain.
    EXPECT_LE(search.candidates().size(), 3u);
    EXPECT_NE(std::find(search.candidates().begin(), search.candidates().end(), scroll), search.candidates().end());
    EXPECT_EQ(search.last(scroll), demo.byte(scroll));
    // A byte that only ever goes up fails "less".
    demo.frames(1);
    search.step(ram_view(*demo.m), SearchTest::less);
    EXPECT_EQ(std::find(search.candidates().begin(), search.candidates().end(), scroll), search.candidates().end());
}

TEST(CheatFile, KeepsEveryCheatTheCodesThatDoNotParseIncluded) {
    // One cheat that is on, one that is off with a code that does not parse, and one without a
    // name that makes two writes.
    const std::vector<Cheat> cheats = {
        {"Banner stands", "2001:40", true},
        {"Typed wrong\tonce", "2001:4G", false},
        {"", "080010:01?00+2002:03", true},
    };
    std::vector<std::string> warnings;
    std::vector<Cheat> back = parse_cheats(format_cheats(cheats), &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], cheats[0]);
    // A tab separates the fields of a line, so one inside a name comes back as a space.
    EXPECT_EQ(back[1].name, "Typed wrong once");
    EXPECT_EQ(back[2], cheats[2]);
    EXPECT_EQ(active_writes(back).size(), 3u);   // the first and the two of the third

    // The first and last lines are kept, the last without a name. "maybe" is no state and "On
    // 2001:03" has no tabs, so those two give the warnings; the note and the blank line pass in
    // silence.
    back = parse_cheats("on\t2001:01\tA\nmaybe\t2001:02\nOn 2001:03\n# a note\n\noff\t2002:00\n", &warnings);
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(warnings.size(), 2u);

    const fs::path folder = fs::temp_directory_path() / ("marovane-cheats-" + std::to_string(getpid()));
    const std::string path = (folder / "cheats" / "card.cht").string();
    std::string error;
    std::vector<Cheat> loaded;
    // A file that is not there counts as an empty list, not as an error. The warnings may be left
    // out with a null pointer.
    EXPECT_TRUE(load_cheats(path, &loaded, nullptr, &error)) << error;   // none yet
    EXPECT_TRUE(loaded.empty());
    // Neither folder on the path exists yet, so saving has to make both.
    ASSERT_TRUE(save_cheats(path, cheats, &error)) << error;
    EXPECT_TRUE(load_cheats(path, &loaded, nullptr, &error)) << error;
    EXPECT_EQ(loaded.size(), 3u);
    fs::remove_all(folder);
}

}  // namespace
