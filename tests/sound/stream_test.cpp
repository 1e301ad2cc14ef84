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
    uint32_t cycles;        // since reset
    uint64_t block_start;   // where the block being made starts then
};

const TargetCase target_cases[] = {
    {"short of a frame", 149, 0},
    {"one video frame", 262 * 455, 0},
    {"a whole block", cycles_for(block_capacity), 0},
    {"past a block: the block before is mixed", cycles_for(block_capacity + 1), block_capacity},
};

TEST_F(Stream, CatchUpPlaysUpToTheCurrentTime) {
    for (const auto& c : target_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_time(machine, c.cycles);
        catch_up_channel(machine, 2);
        EXPECT_EQ(machine.stream.channel_cycles[2], c.cycles);
        EXPECT_EQ(machine.stream.block_start, c.block_start);
        // The others only as far as a mix took them.
        EXPECT_EQ(machine.stream.channel_cycles[1], cycles_for(uint32_t(c.block_start)));
    }
}

// Two catch-ups, the first between two entries' turns, leave the tone
// where one would.
TEST_F(Stream, CatchUpGoesOnFromWhereItStopped) {
    machine.psg.psg_channels[1] = {0x00, 0x01, 0x9F, 0xFF, 0};   // an entry every 512 cycles
    set_time(machine, 10 * 512 + 300);
    catch_up_channel(machine, 1);
    EXPECT_EQ(machine.synth.wave_position[1], 10);
    EXPECT_EQ(machine.synth.phase_accumulator[1], 300u);
    set_time(machine, 45 * 512 + 211);
    catch_up_channel(machine, 1);
    EXPECT_EQ(machine.stream.channel_cycles[1], 45u * 512 + 211);
    EXPECT_EQ(machine.synth.wave_position[1], 45 % 32);
    EXPECT_EQ(machine.synth.phase_accumulator[1], 211u);
}

// The fraction of a frame is carried: after k video frames of 119,210
// cycles exactly k x 119,210 x R x 11 / 78,750,000 frames have been made,
// truncated, and each video frame gets its share truncated or one more.
TEST_F(Stream, VideoFramesYieldTheirShareOfSamplesExactly) {
    const uint64_t rate = default_sound_rate;
    const uint64_t least = 119210 * rate * cpu_clock_den / cpu_clock_num;   // 799 at 48,000 Hz
    uint64_t made = 0;
    for (uint64_t k = 1; k <= 60 * 60 * 12; ++k) {   // twelve minutes, past a 32-bit cycle count
        set_time(machine, k * 119210);
        const uint64_t before = made;
        made += take_all(machine).size() / 2;
        ASSERT_EQ(made, k * 119210 * rate * 11 / 78750000) << "video frame " << k;
        ASSERT_TRUE(made - before == least || made - before == least + 1) << "video frame " << k;
    }
}

struct Write {
    uint32_t cycle;
    int reg;
    uint8_t value;
};

// Two seconds of a busy program: a melody with volume and balance changes on
// two channels, direct samples at the timer's rate, noise switching rate,
// a channel switched off and on, wave tables rewritten while playing, and
// the main balance moving.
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

struct DriveCase {
    const char* name;
    int take_every;      // display events between takes
    bool at_event;       // on the event's cycle, before it is handled; else between events
    bool at_frame_end;   // after every frame's end, as run_frame does (take_every unused)
};

const DriveCase drive_cases[] = {
    {"a take after every video frame", 0, false, true},
    {"a take at every event", 1, true, false},
    {"takes far apart", 263 * 16, true, false},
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

// The stream depends on the writes and their cycles only: however the
// machine is driven and taken, every frame comes out the same.
TEST_F(Stream, EveryFrameIsTheSameHoweverTheMachineIsDriven) {
    const std::vector<Write> writes = busy_program();
    const uint32_t end = 262 * 455 * 120;   // two seconds of video frames
    std::vector<int16_t> reference;
    for (const auto& c : drive_cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<int16_t> got = machine_of(machine, writes, end, c);
        EXPECT_EQ(machine.stream.frames_overwritten, 0u);
        ASSERT_EQ(got.size(), 2 * size_t(cycles_to_periods(end, default_sound_rate)));
        if (reference.empty()) {
            size_t sounding = 0;
            for (int16_t v : got) sounding += v != 0;
            ASSERT_GT(sounding, got.size() * 9 / 10);
            reference = got;
            continue;
        }
        size_t first_wrong = 0;
        while (first_wrong < got.size() && got[first_wrong] == reference[first_wrong]) ++first_wrong;
        EXPECT_EQ(first_wrong, got.size()) << "first difference at frame " << first_wrong / 2;
    }
}

// A sawtooth on channel 0, so that frames differ from one another.
void saw_channel(Machine& machine) {
    psg_write(machine, 1, 0xFF);
    psg_write(machine, 0, 0);
    for (int i = 0; i < 32; ++i) psg_write(machine, 6, uint8_t(i));
    psg_write(machine, 2, 0x40);
    psg_write(machine, 5, 0xFF);
    psg_write(machine, 4, 0x9F);
}

TEST_F(Stream, ATakerThatFallsBehindLosesTheOldestFrames) {
    const uint32_t total = pending_capacity + 100;
    saw_channel(machine);
    std::vector<int16_t> every;   // taken in time, a video frame at a time
    for (uint32_t t = 119210;; t += 119210) {
        set_time(machine, std::min(t, cycles_for(total)));
        const std::vector<int16_t> got = take_all(machine);
        every.insert(every.end(), got.begin(), got.end());
        if (t >= cycles_for(total)) break;
    }
    ASSERT_EQ(every.size(), 2u * total);
    ASSERT_EQ(machine.stream.frames_overwritten, 0u);
    SetUp();
    saw_channel(machine);
    set_time(machine, cycles_for(pending_capacity));
    sound_sync(machine);
    set_time(machine, cycles_for(total));
    const std::vector<int16_t> late = take_all(machine);
    EXPECT_EQ(machine.stream.frames_overwritten, 100u);
    ASSERT_EQ(late.size(), 2u * pending_capacity);
    // The newest are all there.
    EXPECT_TRUE(std::equal(late.begin(), late.end(), every.begin() + 2 * 100));
}

TEST_F(Stream, EveryFramesEndMixesUpToNow) {
    saw_channel(machine);
    for (int frame = 1; frame <= 2; ++frame) {
        SCOPED_TRACE(frame);
        const uint32_t before = machine.stream.pending_frames;
        while (machine.scan.event_at != machine.scan.frame_length) next_event(machine);
        EXPECT_EQ(machine.stream.pending_frames, before);   // nothing mixed within the frame
        EXPECT_TRUE(next_event(machine) & frame_end);
        const uint32_t due = uint32_t(cycles_to_periods(uint64_t(frame) * 119210, default_sound_rate));   // 799, 1598
        EXPECT_EQ(machine.stream.pending_frames, due);
        EXPECT_EQ(machine.stream.block_start, due);
        for (uint64_t c : machine.stream.channel_cycles) EXPECT_EQ(c, cycles_for(due));
    }
}

// Six channels at full volume sum far beyond 16 bits: once the step has
// come, the mix clips at the rail of the sign they share instead of
// wrapping to the other.
TEST_F(Stream, SixFullVolumeChannelsClipWithoutFlippingSign) {
    for (uint8_t sample : {uint8_t(31), uint8_t(0)}) {
        SCOPED_TRACE(int(sample));
        SetUp();
        psg_write(machine, 1, 0xFF);
        for (int ch = 0; ch < 6; ++ch) {
            psg_write(machine, 0, uint8_t(ch));
            psg_write(machine, 5, 0xFF);
            psg_write(machine, 4, 0xDF);
            psg_write(machine, 6, sample);
        }
        run_to_frame_end(machine);
        const std::vector<int16_t> mixed = take_all(machine);
        ASSERT_GT(mixed.size(), 2u * (step_taps + 1));
        const int16_t rail = sample ? 32767 : -32768;
        EXPECT_EQ(std::count(mixed.begin() + 2 * (step_taps + 1), mixed.end(), rail),
                  static_cast<long>(mixed.size() - 2 * (step_taps + 1)));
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
