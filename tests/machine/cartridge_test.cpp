/*
 * Checks what the 256 entries of bank_table point to after a card is opened, written to, refused
 * or closed. The test cards from card_bytes carry their bank number in byte 0 of a bank and 0xA5
 * in byte 1, which lets a test tell which card bank a bank number shows. The table, card_image and
 * machine are global, so a card is closed before the next one is opened, by the test itself or by
 * the fixture's TearDown. The last test runs real instructions to see a bank switch take effect
 * under the running code.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "cpu/memory.h"
#include "machine/backup.h"
#include "machine/cartridge.h"
#include "tests/machine/temp_files.h"

namespace {

// One expectation: looking at bank_number must show the card's bank card_bank.
struct Spot {
    int bank_number;
    int card_bank;
};

// banks counts 8 KiB banks, header the bytes put in front of them in the file; spots are the bank
// numbers worth checking for that size.
struct MirrorCase {
    const char* name;
    uint32_t banks;
    uint32_t header;
    std::vector<Spot> spots;
};

int shown_card_bank(int bank_number)
{
    const uint8_t* block = bank_table[bank_number];
    // A block filled with 0xFF, as an unassigned bank shows, fails here instead of passing for
    // card bank 255.
    EXPECT_EQ(block[1], 0xA5) << "bank number " << bank_number << " shows no card bank";
    return block[0];
}

class Mirroring : public testing::TestWithParam<MirrorCase> {};

TEST_P(Mirroring, BankNumbersShowTheRightCardBank)
{
    const MirrorCase& c = GetParam();
    TempDir dir;
    write_file(dir / "card.pce", card_bytes(c.banks, c.header));
    // Captured to keep what opening prints out of the test's own output.
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_cartridge((dir / "card.pce").c_str(), (dir / "backup.dat").c_str()), 0);
    testing::internal::GetCapturedStdout();

    // The header is not counted, not even one of 100 bytes.
    EXPECT_EQ(bank_count, c.banks);
    for (const Spot& s : c.spots)
        EXPECT_EQ(shown_card_bank(s.bank_number), s.card_bank) << "bank number " << s.bank_number;
    // Whatever the count, every card bank number lands on one of the card's banks.
    for (int i = 0; i <= 0xF6; ++i)
        EXPECT_LT(shown_card_bank(i), int(c.banks)) << "bank number " << i;
    // The header never shows: bank 0 starts with the first byte after it.
    EXPECT_EQ(card_image[0], 0);
    close_cartridge((dir / "backup.dat").c_str());
}

// Most sizes repeat at the next power of two, and numbers past the card's end wrap by its bank
// count. With 3 banks, 7 is 3 modulo 4, then 0 modulo 3; with 80 banks, 0xF6 is 118 modulo 128,
// then 38 modulo 80. The card of 48 banks has a layout of its own: 0x20 shows bank 0, where the
// general rule would give 32, and 0x40 shows bank 32. Its pattern repeats every 128 numbers, so
// 0xB0 shows the same bank as 0x30.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Mirroring,
    testing::Values(
        MirrorCase{"b1", 1, 0, {{0, 0}, {0x80, 0}, {0xF6, 0}}},
        MirrorCase{"b1_header100", 1, 100, {{0, 0}, {0xF6, 0}}},
        MirrorCase{"b3", 3, 0, {{2, 2}, {3, 0}, {4, 0}, {6, 2}, {7, 0}}},
        MirrorCase{"b5", 5, 0, {{4, 4}, {5, 0}, {7, 2}, {8, 0}}},
        MirrorCase{"b6", 6, 0, {{5, 5}, {6, 0}, {7, 1}, {0xF6, 0}}},
        MirrorCase{"b7", 7, 0, {{6, 6}, {7, 0}, {8, 0}, {0xF6, 6}}},
        MirrorCase{"b26", 26, 0, {{25, 25}, {26, 0}, {31, 5}, {32, 0}}},
        MirrorCase{"b32", 32, 0, {{0x1F, 31}, {0x20, 0}, {0xE0, 0}}},
        MirrorCase{"b48", 48, 0,
                   {{0x00, 0}, {0x0F, 15}, {0x10, 16}, {0x20, 0}, {0x30, 32}, {0x40, 32},
                    {0x4F, 47}, {0x50, 16}, {0x60, 0}, {0x70, 32}, {0x80, 0}, {0xB0, 32},
                    {0xF0, 32}, {0xF6, 38}}},
        MirrorCase{"b64_header512", 64, 512, {{0x3F, 63}, {0x40, 0}, {0xF6, 0xF6 & 63}}},
        MirrorCase{"b80", 80, 0, {{79, 79}, {80, 0}, {127, 47}, {128, 0}, {0xF6, 38}}}),
    [](const testing::TestParamInfo<MirrorCase>& info) { return std::string(info.param.name); });

class Cartridge : public testing::Test {
protected:
    TempDir dir;
    std::string backup = dir / "backup.dat";
    // Hands back the result of open_cartridge unchecked; the test decides what it should be.
    int open(const std::string& name, uint32_t banks, uint32_t header = 0)
    {
        write_file(dir / name, card_bytes(banks, header));
        testing::internal::CaptureStdout();
        int result = open_cartridge((dir / name).c_str(), backup.c_str());
        testing::internal::GetCapturedStdout();
        return result;
    }
    void TearDown() override
    {
        // card_image is null when no card is open, so a test that closed its card is not closed
        // twice.
        if (card_image)
            close_cartridge(backup.c_str());
    }
};

TEST_F(Cartridge, FixedBanksAndFreshMemories)
{
    ASSERT_EQ(open("card.pce", 4), 0);
    // Pointers are compared, not contents: the bank must be the RAM itself, so that writes through
    // it land there.
    EXPECT_EQ(bank_table[0xF7], machine.backup.backup_ram);
    EXPECT_EQ(bank_table[0xF8], machine.memory.work_ram);
    // The three banks follow one another in extra_ram; 0xFB starts at byte 16384.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(bank_table[0xF9 + k], machine.memory.extra_ram + k * 8192);
    EXPECT_EQ(bank_table[0xFF], io_marker_bank);
    for (uint32_t i = 0; i < 8192; ++i) {
        ASSERT_EQ(io_marker_bank[i], 0xFF);
        ASSERT_EQ(machine.backup.backup_ram[i], 0);
    }
    // The power-on marks every decoded tile and pattern stale.
    reset_machine();
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(machine.render.tile_dirty[i], 1);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(machine.render.pattern_dirty[i], 1);
    // Neither the size nor the name of this card calls for card RAM.
    EXPECT_FALSE(has_card_ram);
}

TEST_F(Cartridge, UnassignedBanksShowFfAndAreNoOtherMemory)
{
    ASSERT_EQ(open("card.pce", 2), 0);
    for (int b = 0xFC; b <= 0xFE; ++b) {
        ASSERT_NE(bank_table[b], nullptr);
        EXPECT_NE(bank_table[b], io_marker_bank) << b;  // not an I/O page
        EXPECT_EQ(bank_table[b][0], 0xFF);
        EXPECT_EQ(bank_table[b][8191], 0xFF);
    }
    // One more than the byte in work RAM always differs from it, so a block shared with work RAM
    // would show in the last check.
    uint8_t work_before = machine.memory.work_ram[0];
    bank_table[0xFC][0] = uint8_t(work_before + 1);
    bank_table[0xFE][0] = uint8_t(work_before + 1);
    EXPECT_EQ(card_image[0], 0);
    EXPECT_EQ(io_marker_bank[0], 0xFF);
    EXPECT_EQ(machine.backup.backup_ram[0], 0);
    EXPECT_EQ(machine.memory.work_ram[0], work_before);
}

TEST_F(Cartridge, EveryBankIsOwnedMemory)
{
    // Under the address sanitizer a stray entry fails here.
    for (uint32_t banks : {0u, 3u, 48u}) {
        // With 0 banks the card is made of 100 header bytes alone, so that not one whole bank
        // exists.
        ASSERT_EQ(open("card.pce", banks, banks ? 0 : 100), 0) << banks;
        for (int b = 0; b < 256; ++b) {
            uint8_t* block = bank_table[b];
            ASSERT_NE(block, nullptr) << b;
            // Touching both ends proves the full 8 KiB belong to the block. The complement differs
            // from any old value, and the old bytes go back because mirrored bank numbers share a
            // block and backup RAM is saved at the close.
            uint8_t first = block[0], last = block[8191];
            block[0] = uint8_t(~first);
            block[8191] = uint8_t(~last);
            EXPECT_EQ(block[0], uint8_t(~first));
            block[0] = first;
            block[8191] = last;
        }
        close_cartridge(backup.c_str());
    }
}

TEST_F(Cartridge, ImageShorterThanOneBankShowsFf)
{
    // 100 bytes hold no whole bank: the open succeeds, bank_count is 0, and 0x42 must not show in
    // the card's range.
    write_file(dir / "tiny.pce", std::vector<uint8_t>(100, 0x42));
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_cartridge((dir / "tiny.pce").c_str(), backup.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bank_count, 0u);
    for (int i = 0; i <= 0xF6; ++i) {
        ASSERT_EQ(bank_table[i][0], 0xFF) << i;
        ASSERT_EQ(bank_table[i][8191], 0xFF) << i;
    }
}

TEST_F(Cartridge, CardRamOnlyForTheLowerCasePopulousPath)
{
    // The match is case-sensitive and may sit anywhere in the path, but needs the full
    // "populous.pce".
    struct Row {
        const char* name;
        bool card_ram;
    } rows[] = {
        {"populous.pce", true},
        {"my populous.pce.bak", true},
        {"POPULOUS.PCE", false},
        {"Populous.pce", false},
        {"populous.pc", false},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(open(row.name, 2), 0) << row.name;
        EXPECT_EQ(has_card_ram, row.card_ram) << row.name;
        // Card RAM covers 0x40 to 0x43. Without it the card's two banks go on alternating there,
        // hence k % 2, and 0x44 shows card bank 0 either way.
        for (int k = 0; k < 4; ++k) {
            if (row.card_ram)
                EXPECT_EQ(bank_table[0x40 + k], machine.memory.card_ram + k * 8192) << row.name;
            else
                EXPECT_EQ(shown_card_bank(0x40 + k), k % 2) << row.name;
        }
        EXPECT_EQ(shown_card_bank(0x44), 0) << row.name;
        close_cartridge(backup.c_str());
    }
}

// Card ROM ignores the processor's writes; the RAM banks take them.
TEST_F(Cartridge, CardRomIsReadOnlyAndRamIsNot)
{
    struct Row {
        const char* name;
        uint8_t bank;
        bool writable;
    } rows[] = {{"card.pce", 0x01, false}, {"card.pce", 0x43, false},  {"card.pce", 0xF6, false},
                {"card.pce", 0xF7, true},  {"card.pce", 0xF8, true},   {"card.pce", 0xFA, true},
                {"populous.pce", 0x41, true}, {"populous.pce", 0x44, false}};
    for (const Row& row : rows) {
        ASSERT_EQ(open(row.name, 2), 0);
        // Page 3 covers addresses 0x6000 to 0x7FFF, so 0x6123 is offset 0x123 of the chosen bank.
        map_page(3, row.bank);
        const uint8_t before = bank_table[row.bank][0x123];
        // The exclusive or with a nonzero value changes any byte, so an ignored write can't look
        // like one that was taken.
        cpu_write(0x6123, uint8_t(before ^ 0x5A));
        EXPECT_EQ(cpu_read(0x6123), row.writable ? uint8_t(before ^ 0x5A) : before)
            << row.name << " bank " << int(row.bank);
        close_cartridge(backup.c_str());
    }
}

// Cards of more than 1 MiB: a write to offset 0x1FF0 + n of a card bank
// shows block n + 1 (modulo the card's 512 KiB blocks) at 0x40-0x7F.
TEST_F(Cartridge, LargeCardBlockSelect)
{
    // 128 banks are exactly 1 MiB, which is not yet enough for the block select.
    struct Row {
        uint32_t banks;
        bool mapper;
    } rows[] = {{128, false}, {192, true}, {256, true}, {300, true}, {320, true}};
    for (const Row& row : rows) {
        ASSERT_EQ(open("card.pce", row.banks), 0);
        // Rounded up, so a partly filled last block counts: 300 banks make 5 blocks.
        const uint32_t blocks = (row.banks + 63) / 64;
        // Turns an entry back into a card bank number; it makes sense only for entries that point
        // into card_image.
        auto shows = [&](int bank) { return int((bank_table[bank] - card_image) / 8192); };
        EXPECT_EQ(shows(0x40), 64) << row.banks;
        map_page(3, 0x05);   // where the select is written
        map_page(4, 0x7F);   // a page showing the window follows it
        // Out of order, so that a select that merely steps on to the next block would be caught.
        for (uint32_t n : {2u, 0u, 3u, 1u}) {
            cpu_write(uint16_t(0x6000 + 0x1FF0 + n), 0x00);
            // With 192 banks there are 3 blocks: n = 2 gives block 0 and n = 3 gives block 1.
            // Without the mapper the window stays at block 1.
            const uint32_t block = row.mapper ? (n + 1) % blocks : 1;
            for (int k : {0, 1, 63}) {
                uint32_t c = block * 64 + uint32_t(k);
                if (!row.mapper) c = 64 + uint32_t(k);
                // A short last block wraps by the bank count: with 300 banks, block 4 and k = 63
                // give 319, which shows bank 19.
                if (c >= row.banks) c %= row.banks;
                EXPECT_EQ(shows(0x40 + k), int(c)) << row.banks << " banks, n " << n << ", bank +" << k;
            }
            EXPECT_EQ(shows(0x3F), 63) << row.banks;
            // The page was mapped before the select, so its pointer has to be renewed along with
            // the bank table.
            EXPECT_EQ(page_table[4], bank_table[0x7F]) << row.banks;
        }
        // Elsewhere, and from banks past 0x7F, a write selects nothing.
        const uint8_t* window = bank_table[0x40];
        // Offset 0x1FF4 is the first one past the four selects.
        cpu_write(0x6000 + 0x1FF4, 0);
        map_page(3, 0x80);
        cpu_write(0x6000 + 0x1FF0, 0);
        EXPECT_EQ(bank_table[0x40], window) << row.banks;
        close_cartridge(backup.c_str());
    }
}

TEST_F(Cartridge, FailedOpenChangesNothing)
{
    // Opening and closing a card first puts the table into its closed state, which the failed
    // opens must then leave as it is.
    ASSERT_EQ(open("card.pce", 2), 0);
    close_cartridge(backup.c_str());
    std::array<uint8_t*, 256> before;
    std::memcpy(before.data(), bank_table, sizeof bank_table);
    // One path does not exist; the other is a folder, which exists but is no card.
    for (std::string path : {dir / "missing.pce", dir.path.string()}) {
        EXPECT_EQ(open_cartridge(path.c_str(), backup.c_str()), -1) << path;
        EXPECT_EQ(card_image, nullptr);
        EXPECT_EQ(std::memcmp(before.data(), bank_table, sizeof bank_table), 0);
    }
    EXPECT_EQ(read_rom_image((dir / "missing.pce").c_str()), -1);
}

TEST_F(Cartridge, NoEntryDanglesAfterClose)
{
    ASSERT_EQ(open("card.pce", 8), 0);
    close_cartridge(backup.c_str());
    EXPECT_EQ(card_image, nullptr);
    // Freed blocks would trip the address sanitizer.
    for (int b = 0; b <= 0xF7; ++b)
        EXPECT_EQ(bank_table[b][0], 0xFF) << b;
    // Banks 0xFF and 0xF8 belong to the machine rather than the card, so they keep their memory
    // after the close.
    EXPECT_EQ(bank_table[0xFF][8191], 0xFF);
    EXPECT_EQ(bank_table[0xF8], machine.memory.work_ram);
}

}  // namespace

namespace {

int lines_run = 0;
// Called by the processor loop at line ends. The second call asks for a stop; without it the test
// code, which ends in a branch to itself, would run forever.
int two_lines() { return ++lines_run >= 2 ? stop_request : 0; }
int no_timer_step() { return 0; }

}  // namespace

// Code in a window bank that selects another block goes on with the new
// block's bytes at the next instruction, in the sliced loop as in the plain one.
TEST_F(Cartridge, CodeGoesOnInTheBlockItsOwnWriteSelected)
{
    ASSERT_EQ(open("card.pce", 256), 0);
    // Block 1 shows card bank 64 at bank 0x40; STA $5FF1 selects block 2,
    // which shows card bank 128 there. Each goes on with LDA #n; STA $00;
    // BRA to itself, n its own.
    const uint8_t select[] = {0x8D, 0xF1, 0x5F};
    // Patched straight into the image, since writes by the processor to card ROM are ignored.
    std::memcpy(card_image + 64 * 8192, select, sizeof select);
    const uint8_t old_block[] = {0xA9, 0x11, 0x85, 0x00, 0x80, 0xFE};
    const uint8_t new_block[] = {0xA9, 0x22, 0x85, 0x00, 0x80, 0xFE};
    for (bool sliced : {true, false}) {
        // The select takes three bytes, so the next instruction is fetched at offset 3 of
        // whichever bank is shown by then. Both banks have code there, and the number it stores
        // tells which one ran.
        std::memcpy(card_image + 64 * 8192 + 3, old_block, sizeof old_block);
        std::memcpy(card_image + 128 * 8192 + 3, new_block, sizeof new_block);
        // The pass before left block 2 selected; the code has to start in block 1 again.
        select_card_block(1);
        machine.memory.work_ram[0] = 0;
        machine.cpu.cpu_regs = CpuRegs{};
        machine.cpu.cpu_regs.cycles_per_line = 453;
        machine.cpu.last_timer_cycle = 0;
        cpu_reset(machine.cpu.cpu_regs);
        // Set after cpu_reset so that the reset can't overwrite it. The register and the page
        // table must agree on bank 0x40 before pc points into page 2.
        machine.cpu.cpu_regs.mpr[2] = 0x40;
        map_page(2, 0x40);
        machine.cpu.cpu_regs.pc = 0x4000;
        lines_run = 0;
        // The shortcuts are global, so they are put back for the tests that follow.
        const CpuShortcuts kept = cpu_shortcuts;
        cpu_shortcuts.slices = sliced;
        cpu_run_with<two_lines, no_timer_step>(machine.cpu.cpu_regs);
        cpu_shortcuts = kept;
        EXPECT_EQ(machine.mapper.card_block, 2u) << "sliced " << sliced;
        // 0x11 here would mean the old block's bytes went on running after the select.
        EXPECT_EQ(machine.memory.work_ram[0], 0x22) << "sliced " << sliced;
    }
}
