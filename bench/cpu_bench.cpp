// Processor benchmark: emulated instructions per second and host time per
// instruction for cards/cpu_bench.s run through the real execution loop
// (cpu_run_with with a minimal line hook and the real timer), and the same
// loop on sim65 for comparison. Prints figures; checks nothing.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/exec.h"
#include "io/timer.h"
#include "machine/cartridge.h"
#include "machine/machine.h"

namespace {

int lines_to_run = short_frame_lines * 60 * 20;  // twenty emulated seconds unless --lines
int lines_done = 0;

int count_lines(Machine&) { return ++lines_done >= lines_to_run ? stop_request : 0; }

std::vector<uint8_t> image;

bool read_first_bank(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "cpu_bench: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    image.assign(8192, 0xFF);
    size_t got = std::fread(image.data(), 1, image.size(), f);
    std::fclose(f);
    if (got != image.size()) {
        std::fprintf(stderr, "cpu_bench: %s is shorter than one bank\n", path.c_str());
        return false;
    }
    return true;
}

// Every bank shows the card's one bank, bar the work RAM and the I/O page.
void set_up_machine(Machine& machine) {
    for (auto& entry : machine.map.bank_table) entry = image.data();
    machine.map.bank_table[0xF8] = machine.memory.work_ram;
    machine.map.bank_table[0xFF] = io_marker_bank;
    machine.cpu.last_timer_cycle = 0;
    machine.cpu.cpu_regs = CpuRegs{};
    machine.cpu.cpu_regs.cycles_per_line = cycles_per_line;
    cpu_reset(machine);
}

// Instructions the loop runs for the same number of lines, counted one by
// one with the loop's own line accounting (the card takes no interrupts).
uint64_t count_instructions(Machine& machine, uint32_t& cycles) {
    set_up_machine(machine);
    uint64_t count = 0;
    int lines = 0;
    for (;;) {
        int charge = cpu_execute(machine);
        ++count;
        machine.cpu.cpu_regs.cycle_budget -= charge;
        machine.cpu.cpu_regs.total_cycles += uint32_t(charge);
        if (machine.cpu.cpu_regs.cycle_budget <= 0) {
            machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
            if (++lines >= lines_to_run) break;
        }
    }
    cycles = machine.cpu.cpu_regs.total_cycles;
    return count;
}

// Out of line so that profiles show the loop apart from the counting run.
[[gnu::noinline]] void timed_run(Machine& machine) { cpu_run_with<count_lines, timer_tick>(machine); }

#ifdef SIM65_PATH
double seconds_of(const char* program) {
    std::string command = std::string(SIM65_PATH) + " " + program + " > /dev/null";
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    auto end = std::chrono::steady_clock::now();
    if (status != 0) return -1;
    return std::chrono::duration<double>(end - start).count();
}
#endif

}  // namespace

// cpu_bench [CARD] [--lines N] [--count-only]: --count-only prints the
// instruction count and stops, for runs under callgrind to divide by.
int main(int argc, char** argv) {
    std::string card = std::string(MAROVANE_CARDS_DIR) + "/cpu_bench.pce";
    bool count_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--lines" && i + 1 < argc) lines_to_run = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--count-only") count_only = true;
        else card = arg;
    }
    if (!read_first_bank(card)) return 1;
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;

    uint32_t counted_cycles = 0;
    uint64_t instructions = count_instructions(machine, counted_cycles);
    if (count_only) {
        std::printf("instructions %llu\n", (unsigned long long)instructions);
        return 0;
    }

    set_up_machine(machine);
    lines_done = 0;
    auto start = std::chrono::steady_clock::now();
    timed_run(machine);
    auto end = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(end - start).count();
    if (machine.cpu.cpu_regs.total_cycles != counted_cycles)
        std::printf("warning: the timed run charged %u cycles, the counting run %u\n", machine.cpu.cpu_regs.total_cycles,
                    counted_cycles);

    double mips = double(instructions) / seconds / 1e6;
    double ns = seconds * 1e9 / double(instructions);
    double emulated = double(machine.cpu.cpu_regs.total_cycles) / double(cpu_clock);
    std::printf("card              %s\n", card.c_str());
    std::printf("instructions      %llu in %d lines (%.1f emulated s)\n", (unsigned long long)instructions,
                lines_to_run, emulated);
    std::printf("host time         %.3f s (%.1fx real time)\n", seconds, emulated / seconds);
    std::printf("speed             %.1f MIPS, %.2f ns per instruction\n", mips, ns);

#ifdef SIM65_PATH
    // Both programs run the same loop; the difference between a long and a
    // short run cancels sim65's start-up. 1352 instructions per pass.
    double t_short = seconds_of(SIM65_SHORT), t_long = seconds_of(SIM65_LONG);
    if (t_short < 0 || t_long < 0) {
        std::printf("sim65             could not run %s\n", SIM65_PATH);
        return 0;
    }
    double sim_instructions = double(60000 - 1000) * 1352.0;
    double sim_seconds = t_long - t_short;
    double sim_mips = sim_instructions / sim_seconds / 1e6;
    std::printf("sim65 (6502)      %.1f MIPS, %.2f ns per instruction\n", sim_mips,
                sim_seconds * 1e9 / sim_instructions);
    std::printf("ratio             %.1fx the instructions per second of sim65\n", mips / sim_mips);
#else
    std::printf("sim65             not found: no comparison\n");
#endif
    return 0;
}
