// What a hostile program can make the devices do, through the real I/O page
// decoder, renderers, presentation and sound stream, at every memory bound
// the emulator chose for itself. The checks that matter run in the ASan
// build: any access outside memory we own fails there.
#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <random>

#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "io/io_page.h"
#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "frontend/emulation.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "frontend/handheld_view.h"
#include "sound/psg.h"
#include "tests/machine/temp_files.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/vdc.h"

namespace {

// Display controller register numbers.
enum : uint8_t { MAWR = 0, VWR = 2, CR = 5, BXR = 7, BYR = 8, MWR = 9, HDR = 11, VDW = 13,
                 DCR = 15, SOUR = 16, DESR = 17, LENR = 18, DVSSR = 19 };

// A machine opened on a card of `banks` banks (bank 0 a jump to itself at
// 0xE000), reset, with a picture.
class LiveMachine : public testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    std::string backup = dir / "backup.dat";

    void open_card(uint32_t banks)
    {
        std::vector<uint8_t> image = card_bytes(banks);
        if (banks) {
            image[0] = 0x4C;   // jmp $E000
            image[1] = 0x00;
            image[2] = 0xE0;
            image[0x1FFE] = 0x00;
            image[0x1FFF] = 0xE0;
        }
        write_file(dir / "card.pce", image);
        std::string why;
        testing::internal::CaptureStdout();
        const int opened = open_cartridge(machine, (dir / "card.pce").c_str(), backup.c_str(), &why);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(opened, 0) << why;
        reset_machine(machine);
    }

    void SetUp() override
    {
        fill_rgb565_table();
        open_card(4);
    }
    void TearDown() override
    {
        testing::internal::CaptureStdout();
        close_cartridge(machine, backup.c_str());
        testing::internal::GetCapturedStdout();
    }

    void vdc(uint8_t reg, uint16_t value)
    {
        io_write(machine, 0x0000, reg);
        io_write(machine, 0x0002, uint8_t(value));
        io_write(machine, 0x0003, uint8_t(value >> 8));
    }
    // n frames of the display's events, each reached on its cycle.
    void frames(int n)
    {
        CpuRegs& regs = machine.cpu.cpu_regs;
        for (int ended = 0; ended < n;) {
            regs.cycle_budget = 0;
            if (display_event(machine) & frame_end)
                ++ended;
            regs.cycle_budget += regs.cycles_per_line;
        }
    }
    // Random VRAM (tiles, map, patterns) and every colour set.
    void fill_vram(uint32_t seed)
    {
        std::mt19937 random(seed);
        vdc(MAWR, 0);
        io_write(machine, 0x0000, VWR);
        for (int i = 0; i < 65536; ++i) {
            io_write(machine, 0x0002, uint8_t(random()));
            io_write(machine, 0x0003, uint8_t(random()));
        }
        io_write(machine, 0x0402, 0);
        io_write(machine, 0x0403, 0);
        for (int i = 0; i < 512; ++i) {
            io_write(machine, 0x0404, uint8_t(random()));
            io_write(machine, 0x0405, uint8_t(random()));
        }
    }
    // Background and sprites on, the sprite table copied every frame.
    void show_everything()
    {
        vdc(CR, 0x00C0);
        vdc(MWR, 0x0070);   // 128 x 64 map
        vdc(DCR, 0x0010);
    }
};

// Banks 0xFC-0xFE have no memory on the console; reading, writing and running
// code there stays in a block of our own and touches no other memory.
TEST_F(LiveMachine, UnassignedBanksReadWriteAndRun)
{
    std::vector<uint8_t> card_before(machine.card.image.get(), machine.card.image.get() + machine.card.bank_count * bank_size);
    std::vector<uint8_t> work_before(machine.memory.work_ram, machine.memory.work_ram + sizeof machine.memory.work_ram);
    std::vector<uint8_t> backup_before(machine.backup.backup_ram, machine.backup.backup_ram + bank_size);
    for (uint8_t bank : {0xFC, 0xFD, 0xFE}) {
        SCOPED_TRACE(int(bank));
        map_page(machine, 3, bank);
        for (uint16_t a : {0x6000, 0x6001, 0x7FFE, 0x7FFF}) {
            cpu_read(machine, a);
            cpu_write(machine, a, 0x5A);
        }
        // Code written there, then run: lda #$42 / sta $7FFF / bra to the
        // start, with the rest of the page as it reads.
        const uint8_t code[] = {0xA9, 0x42, 0x8D, 0xFF, 0x7F, 0x80, 0xF9};
        for (size_t i = 0; i < sizeof code; ++i)
            cpu_write(machine, uint16_t(0x6000 + i), code[i]);
        machine.cpu.cpu_regs.pc = 0x6000;
        for (int i = 0; i < 3000; ++i)
            cpu_execute(machine);
        // Straight through the page too, whatever it holds.
        machine.cpu.cpu_regs.pc = 0x6010;
        for (int i = 0; i < 20000; ++i)
            cpu_execute(machine);
        map_page(machine, 3, 0);
    }
    EXPECT_EQ(std::vector<uint8_t>(machine.card.image.get(), machine.card.image.get() + machine.card.bank_count * bank_size), card_before);
    EXPECT_EQ(std::vector<uint8_t>(machine.backup.backup_ram, machine.backup.backup_ram + bank_size), backup_before);
    EXPECT_EQ(std::vector<uint8_t>(machine.memory.work_ram + 0x200, machine.memory.work_ram + sizeof machine.memory.work_ram),
              std::vector<uint8_t>(work_before.begin() + 0x200, work_before.end()));
}

// Bank numbers past the card's banks, for counts that are and are not powers
// of two: every card bank number shows a whole bank of memory we own, and
// the processor can read and write all of it. (An empty file is no card:
// the loader refuses it.)
TEST_F(LiveMachine, EveryCardBankNumberForAnyBankCount)
{
    for (uint32_t banks : {1u, 3u, 5u, 6u, 7u, 48u, 80u}) {
        SCOPED_TRACE(banks);
        testing::internal::CaptureStdout();
        close_cartridge(machine, backup.c_str());
        testing::internal::GetCapturedStdout();
        open_card(banks);
        const uint8_t* low = machine.card.image.get();
        const uint8_t* high = machine.card.image.get() + banks * bank_size;
        for (uint32_t bank = 0; bank <= 0xF6; ++bank) {
            const uint8_t* block = machine.map.bank_table[bank];
            ASSERT_TRUE(block >= low && block + bank_size <= high) << "bank " << bank;
            map_page(machine, 2, uint8_t(bank));
            for (uint32_t offset = 0; offset < bank_size; offset += 1021)
                cpu_write(machine, uint16_t(0x4000 + offset), uint8_t(cpu_read(machine, uint16_t(0x4000 + offset)) + 1));
            cpu_write(machine, 0x5FFF, cpu_read(machine, 0x5FFF));
        }
        map_page(machine, 2, 0);
    }
}

// VRAM-to-VRAM copies whose ranges run past word 0xFFFF, or overlap, and
// sprite table copies from the last words of VRAM.
TEST_F(LiveMachine, VramCopiesPastTheEndAndOverlapping)
{
    struct Copy { uint16_t source, destination, length; };
    const Copy copies[] = {
        {0xFFFF, 0x0000, 0xFFFF}, {0x0000, 0xFFFF, 0xFFFF}, {0x8000, 0x8001, 0xFFFF},
        {0x8001, 0x8000, 0xFFFF}, {0xFFF0, 0xFFF8, 0x0020}, {0x1234, 0x1234, 0xFFFF},
    };
    fill_vram(1);
    show_everything();
    for (const Copy& c : copies) {
        SCOPED_TRACE(testing::Message() << std::hex << c.source << " " << c.destination << " " << c.length);
        std::vector<uint16_t> before(machine.vdc.vram, machine.vdc.vram + 65536);
        vdc(SOUR, c.source);
        vdc(DESR, c.destination);
        vdc(LENR, c.length);
        // Four frames see the longest copy through.
        frames(4);
        EXPECT_EQ(machine.vdc.vdc_registers[LENR], 0xFFFF);
        // The first word copied is the source's first word, wherever it wraps.
        EXPECT_EQ(machine.vdc.vram[c.destination], before[c.source]);
    }
    for (uint16_t table : {0xFF00, 0xFF01, 0xFFC0, 0xFFFF}) {
        SCOPED_TRACE(table);
        vdc(DVSSR, table);
        frames(1);
        EXPECT_EQ(machine.scan.satb[0], machine.vdc.vram[table]);
        EXPECT_EQ(machine.scan.satb[255], machine.vdc.vram[uint16_t(table + 255)]);
    }
}

// Every display width the chip can be given, with every window height, in
// both orientations, over random tiles and sprites.
TEST_F(LiveMachine, EveryWidthAndWindowInBothOrientations)
{
    fill_vram(2);
    show_everything();
    std::vector<uint16_t> display(handheld_pixels);
    for (int landscape : {0, 1}) {
        for (int hdw = 0; hdw < 256; ++hdw) {
            vdc(HDR, uint16_t(hdw));
            ASSERT_EQ(machine.vdc.display_width, (hdw + 1) * 8);
            for (uint16_t window : {0, 255, 511}) {
                vdc(VDW, window);
                frames(1);
                show_picture(machine.output, landscape, display.data());
            }
        }
        for (int hdw : {0, 31, 255}) {
            vdc(HDR, uint16_t(hdw));
            for (int window = 0; window < 512; ++window) {
                vdc(VDW, uint16_t(window));
                vdc(BXR, uint16_t(window * 7));
                vdc(BYR, uint16_t(window * 5));
                frames(1);
                // The window as the frame took it, cut by the next sync when
                // it is taller than the rest of the frame.
                const int rows_left = machine.scan.frame_length / cycles_per_line - machine.scan.display_start;
                ASSERT_EQ(machine.scan.last_line, std::min(window, rows_left - 1));
                show_picture(machine.output, landscape, display.data());
            }
        }
    }
}

// Sprites at the corners of their 10-bit coordinates and at every size and
// flip, in the widest and the narrowest picture, with the tallest window.
TEST_F(LiveMachine, SpritesAtEveryExtremePositionAndSize)
{
    fill_vram(3);
    show_everything();
    const uint16_t ys[] = {0, 1, 63, 64, 0x3C0, 0x3FF};
    const uint16_t xs[] = {0, 1, 31, 32, 0x3E0, 0x3FF};
    std::vector<uint16_t> attributes;
    for (uint16_t y : ys)
        for (uint16_t x : xs)
            for (uint16_t height : {0x0000, 0x1000, 0x3000})
                for (uint16_t width : {0x0000, 0x0100})
                    for (uint16_t flips : {0x0000, 0x0800, 0x8000, 0x8800})
                        attributes.insert(attributes.end(),
                                          {y, x, uint16_t(0x7FF - attributes.size() % 64),
                                           uint16_t(height | width | flips | 0x0080 | (attributes.size() & 15))});
    for (int hdw : {0, 31, 44, 255}) {
        vdc(HDR, uint16_t(hdw));
        for (uint16_t window : {239, 511}) {
            vdc(VDW, window);
            for (size_t first = 0; first < attributes.size(); first += 256) {
                // Sixty-four sprites at a time into the table at 0x7F00.
                vdc(MAWR, 0x7F00);
                io_write(machine, 0x0000, VWR);
                for (size_t i = 0; i < 256; ++i) {
                    uint16_t word = attributes[(first + i) % attributes.size()];
                    io_write(machine, 0x0002, uint8_t(word));
                    io_write(machine, 0x0003, uint8_t(word >> 8));
                }
                vdc(DVSSR, 0x7F00);
                frames(2);
            }
        }
    }
}

// Registers 2-7 while psg_select is 6 or 7 name no channel: writing and
// reading every register then changes no channel's state.
TEST_F(LiveMachine, PsgSelectSixAndSevenReachNoChannel)
{
    for (uint8_t select : {6, 7}) {
        SCOPED_TRACE(int(select));
        io_write(machine, 0x0800, select);
        ASSERT_EQ(machine.psg.psg_select, select);
        for (int reg = 1; reg < 16; ++reg) {
            std::vector<uint8_t> channels(reinterpret_cast<uint8_t*>(machine.psg.psg_channels),
                                          reinterpret_cast<uint8_t*>(machine.psg.psg_channels) + sizeof machine.psg.psg_channels);
            std::vector<uint8_t> waves(&machine.psg.wave_ram[0][0], &machine.psg.wave_ram[0][0] + sizeof machine.psg.wave_ram);
            std::vector<uint8_t> indexes(machine.psg.wave_write_index, machine.psg.wave_write_index + 6);
            for (int value : {0x00, 0x1F, 0x80, 0xFF}) {
                io_write(machine, uint16_t(0x0800 + reg), uint8_t(value));
                io_read(machine, uint16_t(0x0800 + reg));
            }
            if (reg >= 2 && reg <= 7) {
                EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(machine.psg.psg_channels),
                                               reinterpret_cast<uint8_t*>(machine.psg.psg_channels) + sizeof machine.psg.psg_channels),
                          channels) << "register " << reg;
                EXPECT_EQ(std::vector<uint8_t>(&machine.psg.wave_ram[0][0], &machine.psg.wave_ram[0][0] + sizeof machine.psg.wave_ram), waves)
                    << "register " << reg;
                EXPECT_EQ(std::vector<uint8_t>(machine.psg.wave_write_index, machine.psg.wave_write_index + 6), indexes)
                    << "register " << reg;
            }
            frames(1);
        }
    }
}

// Block transfers of length 0 move 65,536 bytes: from and into every kind
// of page, the I/O page's devices included.
TEST_F(LiveMachine, LengthZeroBlockTransfersEverywhere)
{
    fill_vram(4);
    show_everything();
    // page 0 I/O, 1 work RAM, 2 backup RAM, 3 unassigned, 4 card, 5 extra
    // RAM, 6 unassigned, 7 card bank 0 (the instruction itself)
    const uint8_t banks[] = {0xFF, 0xF8, 0xF7, 0xFC, 0x01, 0xF9, 0xFE, 0x00};
    for (int page = 0; page < 8; ++page)
        map_page(machine, uint8_t(page), banks[page]);
    const uint16_t places[] = {0x0000, 0x0002, 0x0400, 0x0404, 0x0800, 0x0806, 0x0C00, 0x1000,
                               0x1400, 0x1800, 0x1C00, 0x2000, 0x4000, 0x6000, 0x8000, 0xA000,
                               0xC000, 0xFFFF};
    for (uint8_t opcode : {0x73, 0xC3, 0xD3, 0xE3, 0xF3}) {   // TII TDD TIN TIA TAI
        for (uint16_t place : places) {
            for (bool into : {true, false}) {
                SCOPED_TRACE(testing::Message() << std::hex << int(opcode) << " " << place << " " << into);
                uint16_t source = into ? 0x2100 : place;
                uint16_t destination = into ? place : 0x2100;
                const uint8_t code[] = {opcode, uint8_t(source), uint8_t(source >> 8), uint8_t(destination),
                                        uint8_t(destination >> 8), 0x00, 0x00};
                std::memcpy(machine.map.bank_table[0], code, sizeof code);
                machine.cpu.cpu_regs.pc = 0xE000;
                cpu_execute(machine);
                EXPECT_EQ(machine.cpu.cpu_regs.pc, 0xE007);
            }
        }
        frames(1);
    }
}

// Code made of undefined opcodes keeps the console's pace (and with it the
// quit key's): they take their 2 cycles as NOPs do, and the lines, here of
// the console's length with nothing of the display in them, end on time.
int lines_ended = 0;
int count_line_end(Machine& m)
{
    m.cpu.cpu_regs.cycles_per_line = cycles_per_line;
    return ++lines_ended == 3 ? stop_request : 0;
}
int no_timer(Machine&) { return 0; }

TEST_F(LiveMachine, UndefinedOpcodesCannotHoldTheScanline)
{
    for (uint8_t fill : {uint8_t(0x0B), uint8_t(0xEA)}) {   // undefined, NOP: every byte of every page
        SCOPED_TRACE(int(fill));
        std::memset(machine.map.bank_table[0], fill, bank_size);
        for (int page = 0; page < 8; ++page)
            map_page(machine, uint8_t(page), 0);
        machine.cpu.cpu_regs.pc = 0;
        machine.cpu.cpu_regs.cycles_per_line = cycles_per_line;
        machine.cpu.cpu_regs.cycle_budget = cycles_per_line;
        machine.cpu.cpu_regs.total_cycles = 0;
        lines_ended = 0;
        cpu_run_with<count_line_end, no_timer>(machine);
        EXPECT_EQ(lines_ended, 3);
        // Three lines, the last instruction's overrun at most 1.
        EXPECT_GE(machine.cpu.cpu_regs.total_cycles, uint32_t(3 * cycles_per_line));
        EXPECT_LE(machine.cpu.cpu_regs.total_cycles, uint32_t(3 * cycles_per_line + 1));
        EXPECT_EQ(machine.cpu.cpu_regs.pc, (3 * cycles_per_line + 1) / 2);
    }
}

}  // namespace
