// Sound figures: host time per emulated second of synthesis with all six
// channels busy, next to the stream's own cost on top of it (catch-ups on
// register writes, mixing, the pending frames and the takes). Printed, never
// asserted.
#include <chrono>
#include <cstdio>
#include <memory>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"
#include "video/scanline.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void busy_channels(Machine& machine) {
    machine.psg.psg_main_balance = 0xFF;
    for (int ch = 0; ch < 6; ++ch) {
        for (int i = 0; i < 32; ++i) machine.psg.wave_ram[ch][i] = uint8_t((i * 7 + ch) & 31);
        machine.psg.psg_channels[ch] = {uint8_t(0x40 + ch * 17), 1, 0x9F, 0xFF, 0};
    }
    machine.psg.psg_channels[2].control = 0xDF;   // direct
    machine.psg.psg_channels[3].control = 0xDF;
    machine.psg.psg_channels[4].noise = 0x9F;     // noise, fastest clock
    machine.psg.psg_channels[5].noise = 0x85;
}

int16_t scratch[2 * 4096];

// Emulated seconds of the machine's view of sound: frames of 262 lines, a
// direct sample written at the timer's rate (every 1,024 cycles), the mix
// at each frame's end and a take after it. Returns host seconds per
// emulated second.
double stream_per_second(Machine& machine, int seconds, bool writes) {
    machine.cpu.cpu_regs = CpuRegs{};
    machine.scan = Scanline{};
    const int32_t length = machine.scan.frame_length;
    // The processor at frame time t, short of the frame's end.
    auto at = [&](int64_t t) { machine.cpu.cpu_regs.cycle_budget = int32_t(length - t); };
    machine.scan.event_at = length;
    at(0);
    sound_stream_reset(machine);
    const uint64_t frames = uint64_t(seconds) * cpu_clock_num / (cpu_clock_den * uint64_t(length));
    uint64_t next_write = 1024;
    auto start = clock_type::now();
    for (uint64_t frame = 0; frame < frames; ++frame) {
        const uint64_t origin = frame * uint64_t(length);
        machine.scan.frame_origin = origin;
        if (writes) {
            for (; next_write < origin + uint64_t(length); next_write += 1024) {
                at(int64_t(next_write - origin));
                psg_write(machine, 6, uint8_t(next_write >> 10));
            }
        }
        at(length);
        sound_sync(machine);
        machine.scan.frame_origin = origin + uint64_t(length);
        at(0);
        sound_take(machine, scratch, 4096);
    }
    return seconds_since(start) / seconds;
}

}  // namespace

int main() {
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    busy_channels(machine);

    // Synthesis alone, in runs of 367 frames (one video frame's share).
    const int seconds = 20, run = 367;
    const long frames = 22050L * seconds;
    auto start = clock_type::now();
    for (long done = 0; done < frames; done += run)
        for (int ch = 0; ch < 6; ++ch) synthesize_channel(machine, scratch, ch, 2 * run);
    double synth = seconds_since(start) / seconds;
    std::printf("synthesis alone, six busy channels: %.3f ms of host time per emulated second\n", synth * 1e3);

    // The same through the stream: the synthesis is inside these figures.
    machine.psg.psg_select = 2;
    double quiet = stream_per_second(machine, seconds, false);
    double busy = stream_per_second(machine, seconds, true);
    std::printf("stream, no register writes (a mix and a take a frame): %.3f ms per "
                "emulated second, %.3f ms of it the stream's own\n",
                quiet * 1e3, (quiet - synth) * 1e3);
    std::printf("stream, a direct sample every 1,024 cycles (6,991 catch-ups a second): %.3f ms per "
                "emulated second, %.3f ms of it the stream's own\n",
                busy * 1e3, (busy - synth) * 1e3);

    return 0;
}
