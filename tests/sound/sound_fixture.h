// Shared set-up for the sound tests: the generator at its power-on state,
// and the stream at power-on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"

// Power-on state of the generator and the synthesis, an empty stream, sound on.
// The machine is the test's own unless a fixture hands it another.
class SoundTest : public testing::Test {
protected:
    SoundTest() : owned(std::make_unique<Machine>()), machine(*owned) {}
    explicit SoundTest(Machine& other) : machine(other) {}

    std::unique_ptr<Machine> owned;
    Machine& machine;

    void SetUp() override {
        std::memset(machine.psg.psg_channels, 0, sizeof machine.psg.psg_channels);
        std::memset(machine.psg.wave_ram, 0, sizeof machine.psg.wave_ram);
        std::memset(machine.psg.wave_write_index, 0, sizeof machine.psg.wave_write_index);
        machine.psg.psg_select = machine.psg.psg_main_balance = machine.psg.lfo_frequency = machine.psg.lfo_control = 0;
        for (auto& c : machine.psg.psg_channels) c.control = 0x80;
        for (int ch = 0; ch < 6; ++ch) {
            machine.synth.wave_position[ch] = 0;
            machine.synth.phase_accumulator[ch] = 0;
            machine.synth.noise_level[ch] = 0;
            machine.synth.noise_state[ch] = ch >= 4 ? 0x51F631E4 : 0;
        }
        machine.cpu.cpu_regs = CpuRegs{};
        machine.cpu.cpu_regs.cycles_per_line = 453;
        machine.cpu.cpu_regs.cycle_budget = 453;
        sound_stream_reset(machine);
    }
};

// Puts the machine at cycle c since reset, in the middle of its line: the
// lines before it ended and the budget of this one partly used.
inline void set_time(Machine& machine, uint64_t c) {
    machine.stream.lines_ended = c / 453;
    machine.stream.in_line_end = 0;
    machine.cpu.cpu_regs.cycle_budget = int32_t(453 - c % 453);
    machine.cpu.cpu_regs.total_cycles = uint32_t(c);
}

// Runs the line in progress to its end as the execution loop does: the
// budget used up, end_of_line (whose first step is the flush), the budget
// renewed.
inline void run_line(Machine& machine, int32_t overshoot = 0) {
    machine.cpu.cpu_regs.cycle_budget = -overshoot;
    sound_flush(machine);
    machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
}

// The first cycle at which `frames` frames of sound are due: frames x
// 7,160,000 / 22,050, rounded up.
inline uint32_t cycles_for(uint32_t frames) {
    return static_cast<uint32_t>((uint64_t(frames) * cpu_clock + 22049) / 22050);
}
