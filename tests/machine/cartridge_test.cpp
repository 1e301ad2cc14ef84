/*
 * Checks how opening, refusing and closing a card image fills the machine's table of 256 bank
 * pointers, and what the processor then reads and writes through it. Tests write made-up cards
 * whose banks carry their own number, open them, and look either at the bytes shown or at the
 * pointers themselves. Cards over 1 MiB add a block select that changes the window at 0x40-0x7F
 * while the machine runs, so pages already mapped and code already running there have to follow
 * it. The fixture's open goes with close_cartridge, which the loops call on each pass and TearDown
 * calls if a card is still open.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "frontend/card_file.h"
#include "machine/machine.h"
#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "cpu/memory.h"
#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "tests/machine/temp_files.h"

namespace {

struct Spot {
    int bank_number;
    int card_bank;
};

// banks counts 8 KB banks without the header, and header is the number of bytes in front of them.
struct MirrorCase {
    const char* name;
    uint32_t banks;
    uint32_t header;
    std::vector<Spot> spots;
};

// Tells which card bank a number shows by the bank's own first two bytes: its index, then the mark
// 0xA5. One byte tells only 256 banks apart, so the tests of larger cards compare pointers
// instead.
int shown_card_bank(const Machine& machine, int bank_number)
{
    const uint8_t* block = machine.map.bank_table[bank_number];
    EXPECT_EQ(block[1], 0xA5) << "bank number " << bank_number << " shows no card bank";
    return block[0];
}

class Mirroring : public testing::TestWithParam<MirrorCase> {
protected:
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
};

TEST_P(Mirroring, BankNumbersShowTheRightCardBank)
{
    const MirrorCase& c = GetParam();
    TempDir dir;
    write_file(dir / "card.pce", card_bytes(c.banks, c.header));
    // Captured only to keep what the open prints out of the test output; the text is not checked.
    testing::internal::CaptureStdout();
    ASSERT_EQ(open_cartridge(machine, (dir / "card.pce").c_str(), (dir / "backup.dat").c_str()), 0);
    testing::internal::GetCapturedStdout();

    // The header is not counted: 512 bytes in front of one bank still give a count of 1.
    EXPECT_EQ(machine.card.bank_count, c.banks);
    for (const Spot& s : c.spots)
        EXPECT_EQ(shown_card_bank(machine, s.bank_number), s.card_bank) << "bank number " << s.bank_number;
    // Whatever the count, every card bank number lands on one of the card's banks.
    for (int i = 0; i <= 0xF6; ++i)
        EXPECT_LT(shown_card_bank(machine, i), int(c.banks)) << "bank number " << i;
    // The header never shows: bank 0 starts with the first byte after it.
    EXPECT_EQ(machine.card.image.get()[0], 0);
    close_cartridge(machine, (dir / "backup.dat").c_str());
}

// For all counts but 48 the expected bank is the number modulo the next power of two, then modulo
// the count. With 26 banks, 31 stays 31 under 32 and then gives 5; with 80, 0xF6 is 246, which
// gives 118 under 128 and then 38. The 48-bank card has a layout of its own in runs of sixteen:
// 0x30 shows bank 32, where the rule would give 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Mirroring,
    testing::Values(
        MirrorCase{"b1", 1, 0, {{0, 0}, {0x80, 0}, {0xF6, 0}}},
        MirrorCase{"b1_header512", 1, 512, {{0, 0}, {0xF6, 0}}},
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
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    TempDir dir;
    std::string backup = dir / "backup.dat";
    // Returns the result unchecked, so that each test can name its own row in the failure message.
    int open(const std::string& name, uint32_t banks, uint32_t header = 0)
    {
        write_file(dir / name, card_bytes(banks, header));
        testing::internal::CaptureStdout();
        int result = open_cartridge(machine, (dir / name).c_str(), backup.c_str());
        testing::internal::GetCapturedStdout();
        return result;
    }
    // Many tests close the card themselves. The image pointer is null after a close, so this
    // closes only a card that is still open.
    void TearDown() override
    {
        if (machine.card.image.get())
            close_cartridge(machine, backup.c_str());
    }
};

TEST_F(Cartridge, FixedBanksAndFreshMemories)
{
    ASSERT_EQ(open("card.pce", 4), 0);
    EXPECT_EQ(machine.map.bank_table[0xF7], machine.backup.backup_ram);
    EXPECT_EQ(machine.map.bank_table[0xF8], machine.memory.work_ram);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(machine.map.bank_table[0xF9 + k], machine.memory.extra_ram + k * 8192);
    // The table entry is compared as a pointer: other banks are filled with 0xFF too, so the
    // contents alone would not tell the I/O page apart.
    EXPECT_EQ(machine.map.bank_table[0xFF], io_marker_bank);
    for (uint32_t i = 0; i < 8192; ++i) {
        ASSERT_EQ(io_marker_bank[i], 0xFF);
        ASSERT_EQ(machine.backup.backup_ram[i], 0);
    }
    // The power-on marks every decoded tile and pattern stale.
    reset_machine(machine);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(machine.render.tile_dirty[i], 1);
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(machine.render.pattern_dirty[i], 1);
    EXPECT_FALSE(machine.card.has_card_ram);
}

// The processor's write path is bypassed: storing straight through the table shows whether these
// entries point into the card, the backup RAM, the work RAM or the I/O marker.
TEST_F(Cartridge, UnassignedBanksShowFfAndAreNoOtherMemory)
{
    ASSERT_EQ(open("card.pce", 2), 0);
    for (int b = 0xFC; b <= 0xFE; ++b) {
        ASSERT_NE(machine.map.bank_table[b], nullptr);
        EXPECT_NE(machine.map.bank_table[b], io_marker_bank) << b;  // not an I/O page
        EXPECT_EQ(machine.map.bank_table[b][0], 0xFF);
        EXPECT_EQ(machine.map.bank_table[b][8191], 0xFF);
    }
    // The value stored is one more than this, so a store that reached work RAM is bound to change
    // it.
    uint8_t work_before = machine.memory.work_ram[0];
    machine.map.bank_table[0xFC][0] = uint8_t(work_before + 1);
    machine.map.bank_table[0xFE][0] = uint8_t(work_before + 1);
    EXPECT_EQ(machine.card.image.get()[0], 0);
    EXPECT_EQ(io_marker_bank[0], 0xFF);
    EXPECT_EQ(machine.backup.backup_ram[0], 0);
    EXPECT_EQ(machine.memory.work_ram[0], work_before);
}

TEST_F(Cartridge, EveryBankIsOwnedMemory)
{
    // Under the address sanitizer a stray entry fails here.
    for (uint32_t banks : {1u, 3u, 48u}) {
        // The three sizes cover a card with a header, a count that is not a power of two, and the
        // special 48-bank layout.
        ASSERT_EQ(open("card.pce", banks, banks == 1 ? 512 : 0), 0) << banks;
        // The I/O page's marker block is never written, and lies in read-only memory.
        EXPECT_EQ(machine.map.bank_table[0xFF], io_marker_bank);
        for (int b = 0; b < 0xFF; ++b) {
            uint8_t* block = machine.map.bank_table[b];
            ASSERT_NE(block, nullptr) << b;
            // The first and last bytes are the two ends of the 8 KB block, so an entry that starts
            // too early or too late runs outside its memory at one of them.
            uint8_t first = block[0], last = block[8191];
            block[0] = uint8_t(~first);
            block[8191] = uint8_t(~last);
            EXPECT_EQ(block[0], uint8_t(~first));
            // Several numbers show the same card bank, and the block of 0xF7 is saved at the
            // close, so both bytes go back before the next step.
            block[0] = first;
            block[8191] = last;
        }
        close_cartridge(machine, backup.c_str());
    }
}

// What is not whole banks after a header of 0 or 512 bytes is no card: it is
// refused with its reason, and the card that ran before stays as it was.
TEST_F(Cartridge, WhatIsNotACardImageIsRefusedWithItsReason)
{
    // The sizes sit just beside valid ones. 8191 bytes are one short of a bank; card_bytes(2, 100)
    // makes 16484, which leaves 100 over whole banks; card_bytes(1, 1) leaves 1. Only a remainder
    // of 0 or 512 is accepted.
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } rows[] = {
        {"empty", {}, "the file is empty"},
        {"a hundred bytes", std::vector<uint8_t>(100, 0x42), "too short to be a card image"},
        {"a header alone", std::vector<uint8_t>(512, 0x42), "too short to be a card image"},
        {"one bank less a byte", std::vector<uint8_t>(8191, 0x42), "too short to be a card image"},
        {"an odd header", card_bytes(2, 100), "not a multiple of 8 KB after the header"},
        {"a bank and a byte", card_bytes(1, 1), "not a multiple of 8 KB after the header"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(open("card.pce", 2), 0) << row.name;
        // Image pointer and table are noted while the good card is open. The refused open has to
        // leave both alone, which means the new file must be judged before the old card is
        // released.
        const uint8_t* image = machine.card.image.get();
        std::array<uint8_t*, 256> before;
        std::memcpy(before.data(), machine.map.bank_table, sizeof machine.map.bank_table);
        const std::string path = dir / "tiny.pce";
        write_file(path, row.bytes);
        std::string error;
        EXPECT_EQ(open_cartridge(machine, path.c_str(), backup.c_str(), &error), -1) << row.name;
        EXPECT_EQ(error, path + ": " + row.reason) << row.name;
        EXPECT_EQ(machine.card.image.get(), image) << row.name;
        EXPECT_EQ(machine.card.bank_count, 2u) << row.name;
        EXPECT_EQ(std::memcmp(before.data(), machine.map.bank_table, sizeof machine.map.bank_table), 0) << row.name;
        close_cartridge(machine, backup.c_str());
    }
}

// The match is a case-sensitive search for "populous.pce" anywhere in the name: text before or
// after it does no harm, but "populous.pc" lacks the last letter.
TEST_F(Cartridge, CardRamOnlyForTheLowerCasePopulousPath)
{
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
        EXPECT_EQ(machine.card.has_card_ram, row.card_ram) << row.name;
        // The card RAM takes four banks, 0x40-0x43, or 32 KB. Without it the two-bank card shows
        // through, alternating 0, 1, 0, 1; 0x44 shows the card in both cases.
        for (int k = 0; k < 4; ++k) {
            if (row.card_ram)
                EXPECT_EQ(machine.map.bank_table[0x40 + k], machine.memory.card_ram + k * 8192) << row.name;
            else
                EXPECT_EQ(shown_card_bank(machine, 0x40 + k), k % 2) << row.name;
        }
        EXPECT_EQ(shown_card_bank(machine, 0x44), 0) << row.name;
        close_cartridge(machine, backup.c_str());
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
        // Page 3 covers 0x6000-0x7FFF, so address 0x6123 is offset 0x123 of the bank under test.
        map_page(machine, 3, row.bank);
        const uint8_t before = machine.map.bank_table[row.bank][0x123];
        // The exclusive or always gives a value other than the old one, so a write that was
        // ignored cannot look like one that was taken.
        cpu_write(machine, 0x6123, uint8_t(before ^ 0x5A));
        EXPECT_EQ(cpu_read(machine, 0x6123), row.writable ? uint8_t(before ^ 0x5A) : before)
            << row.name << " bank " << int(row.bank);
        close_cartridge(machine, backup.c_str());
    }
}

// Cards of more than 1 MiB: a write to offset 0x1FF0 + n of a card bank
// shows block n + 1 (modulo the card's 512 KiB blocks) at 0x40-0x7F.
TEST_F(Cartridge, LargeCardBlockSelect)
{
    // 128 banks are exactly 1 MiB and have no block select. 300 is not a whole number of blocks,
    // so its last block runs past the end of the card.
    struct Row {
        uint32_t banks;
        bool mapper;
    } rows[] = {{128, false}, {192, true}, {256, true}, {300, true}, {320, true}};
    for (const Row& row : rows) {
        ASSERT_EQ(open("card.pce", row.banks), 0);
        // Rounded up: 192 banks make 3 blocks, and 300 make 5, the last one only partly filled.
        const uint32_t blocks = (row.banks + 63) / 64;
        // Taken from the pointer because the index byte inside a bank cannot tell 300 banks apart.
        auto shows = [&](int bank) { return int((machine.map.bank_table[bank] - machine.card.image.get()) / 8192); };
        // Block 1 is shown straight after the open, before any select.
        EXPECT_EQ(shows(0x40), 64) << row.banks;
        map_page(machine, 3, 0x05);   // where the select is written
        map_page(machine, 4, 0x7F);   // a page showing the window follows it
        // Ending with n = 1 leaves block 2 in the window of the cards with a select, so the write
        // to 0x1FF0 from bank 0x80 further down would show if it were taken: it would bring back
        // block 1.
        for (uint32_t n : {2u, 0u, 3u, 1u}) {
            cpu_write(machine, uint16_t(0x6000 + 0x1FF0 + n), 0x00);
            const uint32_t block = row.mapper ? (n + 1) % blocks : 1;
            for (int k : {0, 1, 63}) {
                // With 300 banks, n = 3 selects block 4. For k = 63 that is bank 319, past the
                // end, and 319 modulo 300 gives 19.
                uint32_t c = block * 64 + uint32_t(k);
                if (!row.mapper) c = 64 + uint32_t(k);
                if (c >= row.banks) c %= row.banks;
                EXPECT_EQ(shows(0x40 + k), int(c)) << row.banks << " banks, n " << n << ", bank +" << k;
            }
            EXPECT_EQ(shows(0x3F), 63) << row.banks;
            // page_table holds a pointer of its own for each page, so a select that changed only
            // bank_table would leave the processor reading the old block here.
            EXPECT_EQ(machine.map.page_table[4], machine.map.bank_table[0x7F]) << row.banks;
        }
        // Elsewhere, and from banks past 0x7F, a write selects nothing.
        const uint8_t* window = machine.map.bank_table[0x40];
        // 0x1FF4 is the first offset past the four selects.
        cpu_write(machine, 0x6000 + 0x1FF4, 0);
        map_page(machine, 3, 0x80);
        cpu_write(machine, 0x6000 + 0x1FF0, 0);
        EXPECT_EQ(machine.map.bank_table[0x40], window) << row.banks;
        close_cartridge(machine, backup.c_str());
    }
}

// Here no card is open when the opens fail, so the image must stay null and the table must stay as
// the close left it.
TEST_F(Cartridge, FailedOpenChangesNothing)
{
    ASSERT_EQ(open("card.pce", 2), 0);
    close_cartridge(machine, backup.c_str());
    std::array<uint8_t*, 256> before;
    std::memcpy(before.data(), machine.map.bank_table, sizeof machine.map.bank_table);
    const struct {
        std::string path, error;
    } rows[] = {{dir / "missing.pce", dir / "missing.pce" + ": " + std::strerror(ENOENT)},
                {dir.path.string(), dir.path.string() + ": is a folder, not a card image"}};
    for (const auto& [path, why] : rows) {
        std::string error;
        EXPECT_EQ(open_cartridge(machine, path.c_str(), backup.c_str(), &error), -1) << path;
        EXPECT_EQ(error, why);
        EXPECT_EQ(machine.card.image.get(), nullptr);
        EXPECT_EQ(std::memcmp(before.data(), machine.map.bank_table, sizeof machine.map.bank_table), 0);
    }
    EXPECT_EQ(read_rom_image(machine, (dir / "missing.pce").c_str()), -1);
}

TEST_F(Cartridge, NoEntryDanglesAfterClose)
{
    ASSERT_EQ(open("card.pce", 8), 0);
    close_cartridge(machine, backup.c_str());
    EXPECT_EQ(machine.card.image.get(), nullptr);
    // Freed blocks would trip the address sanitizer.
    for (int b = 0; b <= 0xF7; ++b)
        EXPECT_EQ(machine.map.bank_table[b][0], 0xFF) << b;
    // The I/O entry must still be readable to its last byte after the close, and work RAM below
    // keeps its entry, since it belongs to the machine and not to the card.
    EXPECT_EQ(machine.map.bank_table[0xFF][8191], 0xFF);
    EXPECT_EQ(machine.map.bank_table[0xF8], machine.memory.work_ram);
}

}  // namespace

namespace {

// At file scope because the callbacks are template arguments and can carry no state. It has to be
// 0 before each run: left at 2, it would stop the next run at its first line.
int lines_run = 0;
int two_lines(Machine&) { return ++lines_run >= 2 ? stop_request : 0; }
int no_timer_step(Machine&) { return 0; }

}  // namespace

// Code in a window bank that selects another block goes on with the new
// block's bytes at the next instruction, in the sliced loop as in the plain one.
TEST_F(Cartridge, CodeGoesOnInTheBlockItsOwnWriteSelected)
{
    // 256 banks make four blocks, so the card has a block select.
    ASSERT_EQ(open("card.pce", 256), 0);
    // Block 1 shows card bank 64 at bank 0x40; STA $5FF1 selects block 2,
    // which shows card bank 128 there. Each goes on with LDA #n; STA $00;
    // BRA to itself, n its own.
    const uint8_t select[] = {0x8D, 0xF1, 0x5F};
    // The instruction is three bytes long, so the next one is fetched from offset 3, where both
    // blocks have their continuation. $5FF1 lies in page 2, which also holds the running code:
    // offset 0x1FF1 of bank 0x40, that is n = 1 and block 2.
    std::memcpy(machine.card.image.get() + 64 * 8192, select, sizeof select);
    const uint8_t old_block[] = {0xA9, 0x11, 0x85, 0x00, 0x80, 0xFE};
    const uint8_t new_block[] = {0xA9, 0x22, 0x85, 0x00, 0x80, 0xFE};
    for (bool sliced : {true, false}) {
        std::memcpy(machine.card.image.get() + 64 * 8192 + 3, old_block, sizeof old_block);
        std::memcpy(machine.card.image.get() + 128 * 8192 + 3, new_block, sizeof new_block);
        // The first pass leaves block 2 selected and 0x22 in work RAM. Both are set back, or the
        // second pass could succeed without running the code properly.
        select_card_block(machine, 1);
        machine.memory.work_ram[0] = 0;
        machine.cpu.cpu_regs = CpuRegs{};
        machine.cpu.cpu_regs.cycles_per_line = 453;
        machine.cpu.last_timer_cycle = 0;
        cpu_reset(machine);
        // Page and program counter are set after cpu_reset, so that the reset cannot replace them.
        machine.cpu.cpu_regs.mpr[2] = 0x40;
        map_page(machine, 2, 0x40);
        machine.cpu.cpu_regs.pc = 0x4000;
        lines_run = 0;
        machine.shortcuts.slices = sliced;
        cpu_run_with<two_lines, no_timer_step>(machine);
        // The two checks tell the failures apart: block 2 with 0x11 in work RAM means the select
        // was taken but the next instruction still came from the old block.
        EXPECT_EQ(machine.mapper.card_block, 2u) << "sliced " << sliced;
        EXPECT_EQ(machine.memory.work_ram[0], 0x22) << "sliced " << sliced;
    }
}
