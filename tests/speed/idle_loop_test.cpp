// The idle skip on our card of loop forms: each runs through the real loop
// and the real timer with the skip and without, and every line end must find
// the same cycles, registers and memory. The forms that wait are skipped
// (also the ones that store what is already there); the near-misses never.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpu/exec.h"
#include "cpu/memory.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "machine/machine.h"
#include "video/present.h"

namespace {

std::vector<uint8_t> image;

struct LineEnd {
    uint32_t total_cycles;
    int32_t budget;
    uint16_t pc;
    uint8_t a, x, y, s, p, timer;
    uint64_t ram;
    bool operator==(const LineEnd&) const = default;
};
std::vector<LineEnd> line_ends;
constexpr int lines_to_run = 3000;

// Lines of the console's length, a display interrupt every 50 of them,
// stop after lines_to_run.
int record_line(Machine& m) {
    CpuRegs& r = m.cpu.cpu_regs;
    r.cycles_per_line = cycles_per_line;
    line_ends.push_back({r.total_cycles, r.cycle_budget, r.pc, r.a, r.x, r.y, r.s, pack_status_of(r, false),
                         m.timer.timer_counter, hash_bytes(0, m.memory.work_ram, 8192)});
    if (line_ends.size() >= size_t(lines_to_run)) return stop_request;
    return line_ends.size() % 50 == 0 ? irq1 : 0;
}

struct FormRun {
    std::vector<LineEnd> lines;
    uint64_t skipped;
};

// Each run on a machine of its own, powered on without a card: only the
// card's first bank and work RAM are there.
FormRun run_form(int form, bool skip) {
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    reset_machine(machine);
    for (auto& entry : machine.map.bank_table) entry = nullptr;
    machine.map.bank_table[0] = image.data();
    machine.map.bank_table[0xF8] = machine.memory.work_ram;
    machine.map.bank_table[0xFF] = io_marker_bank;
    machine.cpu.last_timer_cycle = 0;
    cpu_reset(machine);
    machine.cpu.cpu_regs.pc = uint16_t(image[3 + 2 * form] | image[4 + 2 * form] << 8);
    line_ends.clear();
    machine.shortcuts.idle_skip = skip;
    cpu_run_with<record_line, timer_tick>(machine);
    return {line_ends, machine.idle.passes_skipped};
}

class IdleLoops : public testing::Test {
protected:
    void SetUp() override {
        const std::string card = std::string(MAROVANE_CARDS) + "/idle_loops.pce";
        if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " was not built";
        FILE* f = std::fopen(card.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        image.assign(8192, 0xFF);
        ASSERT_EQ(std::fread(image.data(), 1, image.size(), f), image.size());
        std::fclose(f);
    }
};

TEST_F(IdleLoops, EveryFormRunsTheSameWithTheSkip) {
    const char* names[] = {"self branch",  "read RAM",    "count up",   "zero-page bit",
                           "jump back",    "indirect read", "uses the stack", "stores the same",
                           "waits for a change", "stores anew",  "reads I/O",   "changes X",
                           "writes ST0", "counts down"};
    constexpr int forms = sizeof names / sizeof names[0];
    constexpr int idle_forms = 9;
    const uint8_t no_ram[1] = {};
    for (int form = 0; form < forms; ++form) {
        SCOPED_TRACE(names[form]);
        const FormRun plain = run_form(form, false);
        const FormRun skipping = run_form(form, true);
        EXPECT_EQ(plain.lines.size(), size_t(lines_to_run)) << "the run stopped early";
        EXPECT_EQ(plain.skipped, 0u) << "passes skipped with the skip off";
        EXPECT_EQ(skipping.lines.size(), plain.lines.size()) << "a different number of lines";
        for (size_t i = 0; i < plain.lines.size() && i < skipping.lines.size(); ++i) {
            if (!(plain.lines[i] == skipping.lines[i])) {
                ADD_FAILURE() << "first difference at line end " << i << ": cycles "
                              << skipping.lines[i].total_cycles << " against " << plain.lines[i].total_cycles
                              << ", pc " << skipping.lines[i].pc << " against " << plain.lines[i].pc;
                break;
            }
        }
        // The interrupts reached the card in every form.
        EXPECT_TRUE(!plain.lines.empty() && plain.lines.back().ram != hash_bytes(0, no_ram, 0))
            << "no interrupt changed memory";
        // Waiting is most of each run: passes of 4 to 13 cycles in
        // 3,000 lines of 455, the interrupts' own work aside. A watch
        // must not give up on a loop for an interrupt that returned
        // into it or a pass that saw the wait end.
        if (form < idle_forms) {
            EXPECT_GE(skipping.skipped, 50000u) << "only " << skipping.skipped << " passes skipped";
        } else {
            EXPECT_EQ(skipping.skipped, 0u) << "passes skipped of a loop that is not idle";
        }
    }
}

}  // namespace
