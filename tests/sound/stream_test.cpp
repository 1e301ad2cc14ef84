#include "machine/machine.h"
#include "tests/sound/sound_fixture.h"

#include <algorithm>
#include <string>


namespace {

using Stream = SoundTest;

// Channel ch playing a constant direct sample at unity gain.
void direct_channel(Machine& machine, int ch, uint8_t sample) {
    machine.psg.psg_channels[ch].control = 0xDF;
    machine.psg.psg_channels[ch].balance = 0xFF;
    machine.psg.psg_main_balance = 0xFF;
    machine.psg.wave_ram[ch][0] = sample;
}

std::vector<int16_t> take_all(Machine& machine) {
    static int16_t frames[2 * pending_capacity];
    const uint32_t n = sound_take(machine, frames, pending_capacity);
    return std::vector<int16_t>(frames, frames + 2 * n);
}

struct TargetCase {
    const char* name;
    uint32_t cycles;   // since reset
    uint32_t frames;   // rendered into the channel's block
};

const TargetCase target_cases[] = {
    {"nothing due yet", 324, 0},              // 0.998 frames
    {"one frame", 325, 1},
    {"one video frame", 262 * 455, 367},      // 367.17
    {"one long video frame", 263 * 455, 368}, // 368.57
    {"a whole block", cycles_for(block_capacity), block_capacity},
};

TEST_F(Stream, CatchUpRendersUpToTheCurrentTime) {
    for (const auto& c : target_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_time(machine, c.cycles);
        catch_up_channel(machine, 2);
        EXPECT_EQ(machine.stream.channel_frames[2], c.frames);
        EXPECT_EQ(machine.stream.block_start, 0u);
        EXPECT_EQ(machine.stream.channel_frames[1], 0u);
    }
}

TEST_F(Stream, CatchUpGoesOnFromWhereItStopped) {
    direct_channel(machine, 1, 31);
    set_time(machine, cycles_for(50));
    catch_up_channel(machine, 1);
    machine.psg.wave_ram[1][0] = 0;
    set_time(machine, cycles_for(80));
    catch_up_channel(machine, 1);
    const int16_t* b = machine.stream.channel_buffer[1];
    EXPECT_EQ(machine.stream.channel_frames[1], 80u);
    EXPECT_EQ(b[2 * 49], 702 * 15);
    EXPECT_EQ(b[2 * 50], -11232);
    EXPECT_EQ(b[2 * 79 + 1], -11232);
    EXPECT_EQ(b[2 * 80], 0);
}

// The fraction of a frame is carried: after k video frames of 119,210
// cycles exactly k x 119,210 x 22,050 x 11 / 78,750,000 frames have been
// made, truncated, and no video frame gets fewer than 367 or more than 368.
TEST_F(Stream, VideoFramesYieldTheirShareOfSamplesExactly) {
    uint64_t made = 0;
    for (uint64_t k = 1; k <= 60 * 60 * 12; ++k) {   // twelve minutes, past a 32-bit cycle count
        set_time(machine, k * 119210);
        const uint64_t before = made;
        made += take_all(machine).size() / 2;
        ASSERT_EQ(made, k * 119210 * 22050 * 11 / 78750000) << "video frame " << k;
        ASSERT_TRUE(made - before == 367 || made - before == 368) << "video frame " << k;
    }
}

// A register-for-register model of the generator and of the synthesis
// rules, one output frame at a time, with no blocks, buffers or catch-ups:
// the sound a continuous machine makes.
struct ModelChannel {
    uint8_t freq_lo = 0, freq_hi = 0, control = 0x80, balance = 0, noise = 0;
    uint8_t wave[32] = {};
    int write_index = 0;
    int position = 0;
    uint32_t accumulator = 0;
    uint32_t noise_state = 0;
    int noise_level = 0;
};

struct Model {
    ModelChannel ch[6];
    int select = 0, main_balance = 0;

    Model() {
        ch[4].noise_state = ch[5].noise_state = 0x51F631E4;
    }

    void write(int reg, uint8_t v) {
        if (reg == 0) { select = v & 7; return; }
        if (reg == 1) { main_balance = v; return; }
        if (select > 5 || reg > 7) return;
        ModelChannel& c = ch[select];
        switch (reg) {
        case 2: c.freq_lo = v; break;
        case 3: c.freq_hi = v & 15; break;
        case 4: c.control = v; break;
        case 5: c.balance = v; break;
        case 6:
            if (c.control & 0x40) c.wave[0] = v & 31;
            else c.wave[c.write_index] = v & 31, c.write_index = (c.write_index + 1) % 32;
            break;
        case 7: c.noise = v; break;
        }
    }

    // One stereo frame of channel n.
    void frame(int n, int* left, int* right) {
        ModelChannel& c = ch[n];
        *left = *right = 0;
        if (!(c.control & 0x80)) {
            c.position = 0;
            c.accumulator = 0;
            return;
        }
        auto gain = [](int index) { return volume_table[index < 0 ? 0 : index]; };
        const int vol = c.control & 31;
        const int gl = gain(vol + 2 * (main_balance >> 4) + 2 * (c.balance >> 4) - 60);
        const int gr = gain(vol + 2 * (main_balance & 15) + 2 * (c.balance & 15) - 60);
        int sample;
        if (c.control & 0x40) {
            sample = 702 * c.wave[0] - 11232;
        } else if (n >= 4 && (c.noise & 0x80)) {
            c.accumulator += (c.noise & 31) * 512 + 3000;
            if (c.accumulator >= 22050) {
                if (c.noise_state & (1u << 19)) c.noise_state = ((c.noise_state ^ 4) << 1) + 1, c.noise_level = 1;
                else c.noise_state <<= 1, c.noise_level = 0;
                c.accumulator -= c.accumulator / 22050 * 22050;
            }
            sample = c.noise_level ? 7020 : -7020;
        } else {
            const uint32_t period = c.freq_hi * 256u + c.freq_lo;
            if (period == 0) return;
            sample = 702 * c.wave[c.position] - 11232;
            const uint32_t t = c.accumulator + 35795456 / period;
            c.position = int((c.position + t / 220500) % 32);
            c.accumulator = t % 220500;
        }
        *left = sample * gl / 16384;
        *right = sample * gr / 16384;
    }
};

struct Write {
    uint32_t cycle;
    int reg;
    uint8_t value;
};

// Two seconds of a busy program: a melody with volume and balance changes on
// two channels, direct samples at the timer's rate, noise switching rate,
// a channel switched off and on, wave tables rewritten while playing, and
// the main balance moving. The levels keep the six-channel sum in 16 bits.
std::vector<Write> busy_program() {
    std::vector<Write> w;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    auto at = [&w](uint32_t cycle, std::initializer_list<std::pair<int, int>> regs) {
        for (auto [r, v] : regs) w.push_back({cycle, r, uint8_t(v)});
    };
    at(10, {{1, 0xEE}});
    for (int n = 0; n < 6; ++n) {
        at(20 + n * 40, {{0, n}, {4, 0x00}});
        for (int i = 0; i < 32; ++i) at(21 + n * 40, {{6, (i * (n + 3)) & 31}});
        at(22 + n * 40, {{2, 0x40 + n * 29}, {3, n & 1}, {5, 0xCD}, {4, 0x80 | 20}});
    }
    at(400, {{0, 4}, {7, 0x85}, {0, 1}, {4, 0xD8}});
    for (uint32_t c = 1000; c < 14000000; c += 1024) {   // the timer's direct samples
        at(c, {{0, 1}, {6, int(next() & 31)}});
        if (next() % 40 == 0) at(c + 300, {{0, 0}, {2, int(next() & 0xFF)}, {3, int(next() & 3)}});
        if (next() % 90 == 0) at(c + 500, {{0, 2}, {4, 0x80 | int(next() % 24)}, {5, int(next() & 0xFF)}});
        if (next() % 150 == 0) at(c + 600, {{0, 3}, {4, (next() & 1) ? 0x90 : 0x10}});
        if (next() % 200 == 0) at(c + 700, {{0, 4}, {7, int(0x80 | (next() & 31))}});
        if (next() % 300 == 0) at(c + 800, {{0, 5}, {6, int(next() & 31)}});
        if (next() % 500 == 0) at(c + 900, {{1, int(0x88 | (next() & 0x77))}});
    }
    return w;
}

std::vector<int16_t> model_of(const std::vector<Write>& writes, uint32_t end_cycle) {
    Model m;
    std::vector<int16_t> out;
    const uint64_t frames = cycles_to_periods(end_cycle, 22050);
    size_t next = 0;
    for (uint64_t f = 0; f < frames; ++f) {
        // A write is heard from the first frame due at or after its cycle.
        while (next < writes.size() && cycles_to_periods(writes[next].cycle, 22050) <= f)
            m.write(writes[next].reg, writes[next].value), ++next;
        int l = 0, r = 0;
        for (int n = 0; n < 6; ++n) {
            int a, b;
            m.frame(n, &a, &b);
            l += a;
            r += b;
        }
        out.push_back(int16_t(l));
        out.push_back(int16_t(r));
    }
    return out;
}

struct DriveCase {
    const char* name;
    int take_every;      // display events between takes
    bool at_event;       // on the event's cycle, before it is handled; else between events
    bool at_frame_end;   // after every frame's end, as run_frame does (take_every unused)
};

const DriveCase drive_cases[] = {
    {"a take after every video frame", 0, false, true},
    {"a take at every event", 1, true, false},
    {"takes far apart", 263 * 40, true, false},
    {"takes between events, every third", 3, false, false},
    {"takes between events, far apart", 263 * 10 + 7, false, false},
};

// Runs the writes between the display's events as the machine would, and
// takes the stream.
std::vector<int16_t> machine_of(Machine& machine, const std::vector<Write>& writes, uint32_t end_cycle,
                                const DriveCase& c) {
    std::vector<int16_t> out;
    std::vector<int16_t> chunk(2 * pending_capacity);
    auto take = [&] {
        uint32_t n = sound_take(machine, chunk.data(), pending_capacity);
        out.insert(out.end(), chunk.begin(), chunk.begin() + n * 2);
    };
    auto event_cycle = [&] { return machine.scan.frame_origin + uint64_t(machine.scan.event_at); };
    // The processor at cycle t, short of the next event.
    auto at = [&](uint64_t t) { machine.cpu.cpu_regs.cycle_budget = int32_t(event_cycle() - t); };
    size_t next = 0;
    auto write_until = [&](uint64_t cycle) {
        for (; next < writes.size() && writes[next].cycle < cycle; ++next) {
            at(writes[next].cycle);
            psg_write(machine, writes[next].reg, writes[next].value);
        }
    };
    uint64_t last = 0;
    for (uint64_t events = 1; event_cycle() <= end_cycle; ++events) {
        const uint64_t event = event_cycle();
        const bool take_now = !c.at_frame_end && events % uint64_t(c.take_every) == 0;
        if (take_now && !c.at_event) {
            const uint64_t middle = (last + event) / 2;
            write_until(middle);
            at(middle);
            take();
        }
        write_until(event);
        at(event);
        if (take_now && c.at_event) take();
        const int result = next_event(machine);
        if (c.at_frame_end && (result & frame_end)) take();
        last = event;
    }
    write_until(end_cycle);
    at(end_cycle);
    take();
    return out;
}

TEST_F(Stream, EveryFrameIsTheContinuousSynthesisOfTheWritesAtTheirTimes) {
    const std::vector<Write> writes = busy_program();
    const uint32_t end = 262 * 455 * 120;   // two seconds of video frames
    const std::vector<int16_t> reference = model_of(writes, end);
    size_t sounding = 0;
    for (int16_t v : reference) sounding += v != 0;
    ASSERT_GT(sounding, reference.size() * 9 / 10);
    ASSERT_EQ(reference.size(), 2 * size_t(cycles_to_periods(end, 22050)));
    for (const auto& c : drive_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<int16_t> got = machine_of(machine, writes, end, c);
        ASSERT_EQ(got.size(), reference.size());
        size_t first_wrong = 0;
        while (first_wrong < got.size() && got[first_wrong] == reference[first_wrong]) ++first_wrong;
        EXPECT_EQ(first_wrong, got.size()) << "first difference at frame " << first_wrong / 2;
        EXPECT_EQ(machine.stream.frames_overwritten, 0u);
    }
}

TEST_F(Stream, ATakerThatFallsBehindLosesTheOldestFrames) {
    direct_channel(machine, 0, 31);
    set_time(machine, cycles_for(pending_capacity));
    sound_sync(machine);
    machine.psg.wave_ram[0][0] = 0;
    set_time(machine, cycles_for(pending_capacity + 100));
    std::vector<int16_t> got = take_all(machine);
    ASSERT_EQ(got.size(), 2u * pending_capacity);
    EXPECT_EQ(machine.stream.frames_overwritten, 100u);
    EXPECT_EQ(got[0], 702 * 15);
    EXPECT_EQ(got[2 * (pending_capacity - 101)], 702 * 15);
    EXPECT_EQ(got[2 * (pending_capacity - 100)], -11232);   // the newest are all there
    EXPECT_EQ(got.back(), -11232);
}

TEST_F(Stream, EveryFramesEndMixesUpToNow) {
    direct_channel(machine, 0, 31);   // 10530 each
    direct_channel(machine, 1, 31);
    direct_channel(machine, 2, 31);
    direct_channel(machine, 3, 16);   // 0
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        const uint32_t before = machine.stream.pending_frames;
        while (machine.scan.event_at != machine.scan.frame_length) next_event(machine);
        EXPECT_EQ(machine.stream.pending_frames, before);   // nothing mixed within the frame
        EXPECT_TRUE(next_event(machine) & frame_end);
        const uint32_t due = uint32_t(cycles_to_periods(uint64_t(frame) * 119210, 22050));   // 367, 734
        EXPECT_EQ(machine.stream.pending_frames, due);
        EXPECT_EQ(machine.stream.block_start, due);
        EXPECT_EQ(machine.stream.pending[0], 31590);
        EXPECT_EQ(machine.stream.pending[2 * due - 1], 31590);
    }
}

TEST_F(Stream, MixAddSaturates) {
    int16_t dst[5] = {30000, -30000, 32767, 100, 0};
    const int16_t src[5] = {10000, -10000, 1, -300, -1};
    mix_add(dst, src, 4);
    EXPECT_EQ(dst[0], 32767);
    EXPECT_EQ(dst[1], -32768);
    EXPECT_EQ(dst[2], 32767);
    EXPECT_EQ(dst[3], -200);
    EXPECT_EQ(dst[4], 0);
}

// Six channels at full volume sum far beyond 16 bits: the mix clips at the
// rail of the sign they share instead of wrapping to the other.
TEST_F(Stream, SixFullVolumeChannelsClipWithoutFlippingSign) {
    for (uint8_t sample : {uint8_t(31), uint8_t(0)}) {
        SetUp();
        for (int ch = 0; ch < 6; ++ch) direct_channel(machine, ch, sample);
        run_to_frame_end(machine);
        const std::vector<int16_t> mixed = take_all(machine);
        ASSERT_FALSE(mixed.empty());
        const int16_t rail = sample ? 32767 : -32768;
        EXPECT_EQ(std::count(mixed.begin(), mixed.end(), rail), static_cast<long>(mixed.size())) << int(sample);
    }
}

TEST_F(Stream, ResetStartsTimeAtZero) {
    direct_channel(machine, 0, 31);
    set_time(machine, 5000000);
    sound_sync(machine);
    ASSERT_GT(machine.stream.pending_frames, 0u);
    machine.scan = Scanline{};   // a new run, at the start of its first frame
    start_display(machine);
    sound_stream_reset(machine);
    EXPECT_EQ(machine.stream.pending_frames, 0u);
    EXPECT_EQ(sound_stream_cycles(machine), 0u);
    set_time(machine, cycles_for(10));
    EXPECT_EQ(take_all(machine).size(), 20u);
}

// The stream's time is the display's clock, the processor's budget counted
// back from the next event: what an instruction overran carries into the
// next event's stretch, an interrupt entry's 8 cycles count, and so do the
// cycles of interrupts delivered after CLI, off the parked budget.
struct ClockCase {
    const char* name;
    int32_t budget;       // to the next event
    int32_t saved;        // parked budget, when irq_recheck is set
    bool recheck;
    uint64_t cycles;      // the time that reads
};

TEST_F(Stream, TimeRunsOnTheDisplaysClock) {
    // Two frames have ended; the next event is 906 cycles into the third.
    const uint64_t origin = 2 * 119210;
    const ClockCase cases[] = {
        {"the frame's start", 906, 0, false, origin},
        {"100 cycles in", 806, 0, false, origin + 100},
        {"after an interrupt entry", 798, 0, false, origin + 108},
        {"interrupts delivered after CLI: their cycles off the parked budget", -8, 806, true, origin + 108},
        {"at the event", 0, 0, false, origin + 906},
        {"overrun by 3", -3, 0, false, origin + 909},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        machine.scan.frame_origin = origin;
        machine.scan.event_at = 906;
        machine.cpu.cpu_regs.cycle_budget = c.budget;
        machine.cpu.cpu_regs.saved_budget = c.saved;
        machine.cpu.cpu_regs.irq_recheck = c.recheck;
        EXPECT_EQ(sound_stream_cycles(machine), c.cycles);
    }
}

// An event reached late: the next stretch starts where the processor is,
// not at the event's cycle.
TEST_F(Stream, AnOverrunCarriesPastTheEvent) {
    const uint64_t event = machine.scan.frame_origin + uint64_t(machine.scan.event_at);
    machine.cpu.cpu_regs.cycle_budget = -3;
    EXPECT_EQ(sound_stream_cycles(machine), event + 3);
    display_event(machine);
    machine.cpu.cpu_regs.cycle_budget += machine.cpu.cpu_regs.cycles_per_line;
    EXPECT_EQ(sound_stream_cycles(machine), event + 3);
    machine.cpu.cpu_regs.cycle_budget -= 100;
    EXPECT_EQ(sound_stream_cycles(machine), event + 103);
}

}  // namespace
