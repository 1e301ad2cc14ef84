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
#include "video/scanline.h"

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
        // The display at the start of its first frame, time 0.
        machine.cpu.cpu_regs = CpuRegs{};
        machine.scan = Scanline{};
        start_display(machine);
        sound_stream_reset(machine);
    }
};

// Puts the machine at cycle c since reset: the frames before it ended, and
// the processor short of an event at the next line boundary. Only the
// time reads; the display's own schedule is left as it is.
inline void set_time(Machine& machine, uint64_t c) {
    Scanline& scan = machine.scan;
    const uint64_t in_frame = c % uint64_t(scan.frame_length);
    scan.frame_origin = c - in_frame;
    scan.event_at = int32_t((in_frame / cycles_per_line + 1) * cycles_per_line);
    machine.cpu.cpu_regs.cycle_budget = int32_t(scan.event_at - int32_t(in_frame));
    machine.cpu.cpu_regs.total_cycles = uint32_t(c);
}

// The display's next event, reached on its cycle as the execution loop
// hands it over: the budget used up, display_event, the budget renewed.
// Returns what display_event answered.
inline int next_event(Machine& machine) {
    machine.cpu.cpu_regs.cycle_budget = 0;
    const int result = display_event(machine);
    machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
    return result;
}

// Every event up to and including the frame's end.
inline void run_to_frame_end(Machine& machine) {
    while (!(next_event(machine) & frame_end)) {}
}

// The first cycle at which `frames` frames of sound are due at `rate`:
// frames x the processor's clock / rate, rounded up.
inline uint32_t cycles_for(uint32_t frames, uint32_t rate = default_sound_rate) {
    const uint64_t den = uint64_t(rate) * cpu_clock_den;
    return static_cast<uint32_t>((uint64_t(frames) * cpu_clock_num + den - 1) / den);
}
