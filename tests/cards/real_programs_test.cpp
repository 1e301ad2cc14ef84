// Behaviour of the console that real programs rely on, shown with cards of
// our own run through the whole chain: the VRAM latch, the large-card
// mapper and read-only card ROM, block transfers that cost what they cost,
// the timer's first interrupt after a start, and runs that start clean.
#include <gtest/gtest.h>

#include <memory>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "io/timer.h"
#include "frontend/backup.h"
#include "machine/cartridge.h"
#include "frontend/emulation.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "video/vce.h"
#include "headless/session.h"
#include "tests/machine/temp_files.h"
#include "video/present.h"

namespace {

std::string card(const std::string& name) { return std::string(MAROVANE_CARDS) + "/" + name + ".pce"; }

std::string shared_rom(const std::string& name) {
    const char* env = std::getenv("MAROVANE_SHARED");
    return std::string(env ? env : MAROVANE_SHARED_DIR) + "/roms/" + name + ".pce";
}

// The machine of the last run, as the run left it.
std::unique_ptr<Machine> last_run;

HeadlessResult run(const std::string& path, int frames, bool sound = false) {
    last_run = std::make_unique<Machine>();
    HeadlessOptions options;
    options.machine = last_run.get();
    options.frames = frames;
    options.frame_skip = 1;
    options.sound = sound ? 1 : 0;
    options.capture_picture = true;
    options.record_sound = sound;
    return headless_run(path, options);
}

uint8_t at(const HeadlessResult& r, int line, int x) {
    return pixel_value(r.picture[line * frame_pitch + (frame_pitch - r.picture_width) / 2 + x]);
}

#define NEED(path) \
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no card at " << (path) << " (cc65 missing?)"

TEST(RealPrograms, FontAndMapClearKeepTheLatchedLowByte) {
    NEED(card("vram_latch"));
    const HeadlessResult r = run(card("vram_latch"), 10);
    ASSERT_EQ(r.picture_width, 256);
    // Every cell of the map shows the whole glyph: white where its row has
    // a bit, blue (plane 0 on every row) elsewhere.
    const uint8_t glyph[8] = {0x18, 0x3C, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00};
    int wrong = 0;
    for (int line = 14; line < 241; ++line)
        for (int x = 0; x < 256; ++x) {
            const bool bit = glyph[line & 7] & (0x80 >> (x & 7));
            wrong += at(r, line, x) != (bit ? 0xFF : 0x03);
        }
    EXPECT_EQ(wrong, 0);
}

// The 2 MiB card: our bank 0 and 255 banks, each holding its own number.
TEST(RealPrograms, LargeCardSwitchesBlocksAtBanks40To7F) {
    NEED(card("large_card"));
    std::vector<uint8_t> image = read_file(card("large_card"));
    ASSERT_EQ(image.size(), 8192u);
    image.resize(256 * 8192);
    for (int k = 1; k < 256; ++k) {
        image[k * 8192 + 0x1000] = uint8_t(k);
        image[k * 8192 + 0x1001] = uint8_t(k >> 8);
    }
    TempDir dir;
    write_file(dir / "large.pce", image);
    run(dir / "large.pce", 3);

    // What the card reported, in the work RAM of the machine the run used.
    const Machine& machine = *last_run;
    auto seen = [&machine](int n, int which) {
        const uint8_t* r = machine.memory.work_ram + 0x300 + 6 * n + 2 * which;
        return r[0] | r[1] << 8;
    };
    // Block n + 1 at 0x40-0x7F (block 4 of a four-block card wraps to 0);
    // bank 0x01 keeps showing card bank 1.
    for (int n = 0; n < 4; ++n) {
        const int block = (n + 1) % 4;
        EXPECT_EQ(seen(n, 0), 64 * block) << n;
        EXPECT_EQ(seen(n, 1), 64 * block + 63) << n;
        EXPECT_EQ(seen(n, 2), 1) << n;
    }
    EXPECT_EQ(machine.memory.work_ram[0x320], 0x3C);   // its own code did not change
    EXPECT_EQ(machine.memory.work_ram[0x321], 1);
}

// 30 frames of nothing but transfers of 65,536 and of 65,535 bytes: under
// the sanitizers the budget never overflows, and the frames still come.
TEST(RealPrograms, LoopsOfLongTransfersRunTheirFrames) {
    for (const char* name : {"transfer_zero", "transfer_long"}) {
        NEED(card(name));
        const HeadlessResult r = run(card(name), 30);
        EXPECT_EQ(r.frames_run, 30) << name;
        EXPECT_GT(r.frames_presented, 0) << name;
    }
}

// Card B after card A in one process gives what B gives alone, picture and
// sound, byte for byte.
TEST(RealPrograms, ACardRunAfterAnotherStartsClean) {
    struct Pair { std::string a, b; };
    std::vector<Pair> pairs = {{card("video_sprites"), card("video_bg")},
                               {card("sound_tone"), card("sound_dda")},
                               {card("demo"), card("sound_noise")},
                               {card("large_card"), card("vram_latch")}};
    if (std::filesystem::exists(shared_rom("greenspace")))
        pairs.push_back({shared_rom("greenspace"), shared_rom("tutorial1")});
    if (std::filesystem::exists(shared_rom("starwave")))
        pairs.push_back({shared_rom("starwave"), shared_rom("beep")});
    int compared = 0;
    for (const Pair& p : pairs) {
        if (!std::filesystem::exists(p.a) || !std::filesystem::exists(p.b)) continue;
        const HeadlessResult alone = run(p.b, 40, true);
        run(p.a, 40, true);
        const HeadlessResult after = run(p.b, 40, true);
        ASSERT_FALSE(alone.picture.empty()) << p.b;
        EXPECT_EQ(after.picture, alone.picture) << p.b << " after " << p.a;
        EXPECT_EQ(after.sound, alone.sound) << p.b << " after " << p.a;
        EXPECT_EQ(after.display, alone.display) << p.b << " after " << p.a;
        ++compared;
    }
    if (!compared) GTEST_SKIP() << "no cards built (cc65 missing?)";
}

// ---- The timer's first interrupt after a start ---------------------------

uint32_t first_interrupt_at;

int stop_at_line_end(Machine&) { return stop_request; }

int record_first_interrupt(Machine& machine) {
    const int kind = timer_tick(machine);
    if (kind == timer && !first_interrupt_at) {
        first_interrupt_at = machine.cpu.cpu_regs.total_cycles;
        machine.cpu.cpu_regs.cycle_budget = 0;   // the next instruction ends the run
    }
    return 0;
}

// With reload R the first interrupt comes (R + 1) x 1,024 cycles after the
// instruction that starts the timer completes, whatever the phase of the
// prescaler before.
TEST(RealPrograms, TimerStartBeginsAFreshPrescalerPeriod) {
    // LDA #1, STA $0C01 (2 + 5 cycles), then NOPs and a jump back.
    std::vector<uint8_t> image(8192, 0xEA);
    const uint8_t start[] = {0xA9, 0x01, 0x8D, 0x01, 0x0C};
    std::memcpy(image.data(), start, sizeof start);
    const uint8_t back[] = {0x4C, 0x05, 0xE0};
    std::memcpy(image.data() + 0x1F00, back, sizeof back);
    image[0x1FFE] = 0x00;
    image[0x1FFF] = 0xE0;
    TempDir dir;
    write_file(dir / "timer.pce", image);
    auto owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    testing::internal::CaptureStderr();
    ASSERT_EQ(open_cartridge(machine, (dir / "timer.pce").c_str(), (dir / "backup.dat").c_str()), 0);
    testing::internal::GetCapturedStderr();

    for (int reload : {0, 5}) {
        for (uint32_t phase : {0u, 1u, 6u, 300u, 1016u, 1017u, 1023u}) {
            reset_machine(machine);
            machine.timer.timer_reload = uint8_t(reload);
            const uint32_t t0 = 50000;
            machine.cpu.cpu_regs.total_cycles = t0;
            machine.cpu.last_timer_cycle = t0 - phase;
            machine.cpu.cpu_regs.cycles_per_line = machine.cpu.cpu_regs.cycle_budget = 1 << 24;
            first_interrupt_at = 0;
            cpu_run_with<stop_at_line_end, record_first_interrupt>(machine);
            EXPECT_EQ(first_interrupt_at, t0 + 7 + uint32_t(reload + 1) * 1024)
                << "reload " << reload << ", phase " << phase;
        }
    }
    close_cartridge(machine, (dir / "backup.dat").c_str());
}

}  // namespace
