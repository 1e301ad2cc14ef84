// Sound figures: host time per emulated second of synthesis with all six
// channels busy, the cost of one block flush, and of one buffer's trip
// through the headless wave device. Printed, never asserted.
#include <chrono>
#include <cstdio>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "host/audio.h"
#include "host/display.h"
#include "machine/settings.h"
#include "platform/clock.h"
#include "platform/wave_out.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void busy_channels() {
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

int16_t scratch[17640];

}  // namespace

int main() {
    busy_channels();

    // Synthesis in runs of 1,065 frames, the sound time of one flush period.
    const int seconds = 20, run = 1065;
    const long frames = 22050L * seconds;
    auto start = clock_type::now();
    for (long done = 0; done < frames; done += run)
        for (int ch = 0; ch < 6; ++ch) synthesize_channel(scratch, ch, 2 * run);
    double synth = seconds_since(start) / seconds;
    std::printf("synthesis, six busy channels: %.3f ms of host time per emulated second (%.0fx real time)\n",
                synth * 1e3, 1 / synth);

    // One flush: half of each block caught up beforehand, the rest finished,
    // then the six blocks mixed.
    const int flushes = 2000;
    double flush_total = 0;
    for (int i = 0; i < flushes; ++i) {
        for (int ch = 0; ch < 6; ++ch) machine.stream.frames_written[ch] = 1065;
        machine.stream.flush_line_count = flush_lines - 1;
        auto t = clock_type::now();
        sound_flush();
        flush_total += seconds_since(t);
    }
    std::printf("block flush (finish six blocks of 1,140 frames, mix): %.1f us\n", flush_total / flushes * 1e6);

    // The 764 flush calls in between only count.
    start = clock_type::now();
    for (int i = 0; i < 765 * 1000; ++i) {
        if (machine.stream.flush_line_count == flush_lines - 1) machine.stream.flush_line_count = 0;
        sound_flush();
    }
    std::printf("counting flush call: %.2f ns\n", seconds_since(start) / (765 * 1000) * 1e9);

    // Buffers through the headless device: submit six, let the clock play them.
    clock_use_virtual(true);
    if (audio_open()) {
        const int rounds = 500;
        start = clock_type::now();
        for (int r = 0; r < rounds; ++r) {
            for (int i = 0; i < max_queued_buffers; ++i) audio_submit(machine.stream.mix_slots[0], submit_bytes);
            for (int f = 0; f < 19; ++f) advance_virtual_clock_one_frame();   // 316 ms, all six played
        }
        double per_buffer = seconds_since(start) / (rounds * max_queued_buffers);
        std::printf("one 4,410-byte buffer submitted, played and handed back: %.1f us (%d still queued)\n",
                    per_buffer * 1e6, queued_buffers.load());
        audio_close();
    }
    clock_use_virtual(false);
    return 0;
}
