#include "machine/machine.h"
#include "tests/sound/sound_fixture.h"

#include <string>

#include "platform/shell.h"

namespace {

using Stream = SoundTest;

// Channel 0 playing a constant direct sample at unity gain.
void direct_channel(int ch, uint8_t sample) {
    machine.psg.psg_channels[ch].control = 0xDF;
    machine.psg.psg_channels[ch].balance = 0xFF;
    machine.psg.psg_main_balance = 0xFF;
    machine.psg.wave_ram[ch][0] = sample;
}

struct TargetCase {
    const char* name;
    uint32_t cycles;   // total_cycles - block_mark
    uint32_t frames;   // frames_written after the catch-up
};

const TargetCase target_cases[] = {
    {"nothing due yet", 300, 0},
    {"one frame", 326, 1},
    {"one flush period", 765 * 453, 1065},
    {"over 0.2 s falls back to 0.15 s", cycles_for(4411), 3307},
    {"just under 0.2 s", cycles_for(4410), 4410},
};

TEST_F(Stream, CatchUpRendersUpToTheCurrentTime) {
    open_device();
    for (const auto& c : target_cases) {
        SCOPED_TRACE(c.name);
        machine.stream.frames_written[2] = 0;
        machine.stream.block_mark = 1000;
        machine.cpu.cpu_regs.total_cycles = 1000 + c.cycles;
        catch_up_channel(2);
        EXPECT_EQ(machine.stream.frames_written[2], c.frames);
        EXPECT_EQ(machine.stream.block_mark, 1000u);
    }
}

TEST_F(Stream, CatchUpGoesOnFromWhereItStopped) {
    open_device();
    direct_channel(1, 31);
    machine.cpu.cpu_regs.total_cycles = cycles_for(50);
    catch_up_channel(1);
    machine.psg.wave_ram[1][0] = 0;
    machine.cpu.cpu_regs.total_cycles = cycles_for(80);
    catch_up_channel(1);
    EXPECT_EQ(machine.stream.frames_written[1], 80u);
    EXPECT_EQ(machine.stream.channel_buffer[1][2 * 49], 702 * 15);
    EXPECT_EQ(machine.stream.channel_buffer[1][2 * 50], -11232);
    EXPECT_EQ(machine.stream.channel_buffer[1][2 * 79 + 1], -11232);
    EXPECT_EQ(machine.stream.channel_buffer[1][2 * 80], 0);
}

TEST_F(Stream, NewRunMovesTheBlockMarkDown) {
    open_device();
    machine.stream.block_mark = 5000000;
    machine.cpu.cpu_regs.total_cycles = 1000;
    catch_up_channel(0);
    EXPECT_EQ(machine.stream.block_mark, 1000u);
    EXPECT_EQ(machine.stream.frames_written[0], 0u);
    EXPECT_TRUE(backend.written.empty());
}

TEST_F(Stream, NothingIsQueuedWithTheDeviceClosed) {
    machine.cpu.cpu_regs.total_cycles = cycles_for(500);
    psg_write(1, 0xFF);
    // Flushes still render every block in full.
    direct_channel(3, 31);
    for (int i = 0; i < flush_lines; ++i) sound_flush();
    EXPECT_EQ(machine.stream.mix_slots[3][4409], 702 * 15);
    deliver();
    EXPECT_EQ(queued_buffers.load(), 0);
}

TEST_F(Stream, RegisterZeroQueuesSixCopiesOfTheMixedBlock) {
    open_device();
    for (int i = 0; i < 4410; ++i) machine.stream.mix_slots[0][i] = int16_t(i * 7);
    machine.cpu.cpu_regs.total_cycles = cycles_for(200);
    psg_write(0, 0);   // six channels behind, six catch-ups, six buffers
    deliver();
    ASSERT_EQ(backend.written.size(), 6u);
    EXPECT_EQ(queued_buffers.load(), 6);
    for (const auto& d : backend.data) {
        ASSERT_EQ(d.size(), 4410u);   // bytes, not values
        EXPECT_EQ(std::memcmp(d.data(), machine.stream.mix_slots[0], 4410), 0);
    }
    // A seventh waits until the device hands one back.
    machine.cpu.cpu_regs.total_cycles = cycles_for(300);
    psg_write(4, 0x9F);
    deliver();
    EXPECT_EQ(backend.written.size(), 6u);
    backend.play(1);
    EXPECT_EQ(queued_buffers.load(), 5);
    machine.cpu.cpu_regs.total_cycles = cycles_for(400);
    psg_write(4, 0x9F);
    deliver();
    EXPECT_EQ(backend.written.size(), 7u);
    EXPECT_EQ(queued_buffers.load(), 6);
}

TEST_F(Stream, SoundOffQueuesNothing) {
    open_device();
    sound_on.store(0);
    EXPECT_EQ(audio_submit(machine.stream.mix_slots[0], 4410), 0);
    machine.cpu.cpu_regs.total_cycles = cycles_for(100);
    catch_up_channel(0);   // renders, but the submission is refused
    EXPECT_EQ(machine.stream.frames_written[0], 100u);
    for (int i = 0; i < 2 * flush_lines; ++i) sound_flush();
    deliver();
    EXPECT_TRUE(backend.written.empty());
    EXPECT_EQ(queued_buffers.load(), 0);
    // Back on, submissions resume with the next catch-up.
    sound_on.store(1);
    machine.cpu.cpu_regs.total_cycles += cycles_for(10);
    psg_write(2, 1);
    deliver();
    EXPECT_EQ(backend.written.size(), 1u);
}

TEST_F(Stream, DoneBuffersAreCountedBackAndCloseReturnsTheRest) {
    open_device();
    machine.cpu.cpu_regs.total_cycles = cycles_for(100);
    psg_write(1, 0);
    deliver();
    ASSERT_EQ(queued_buffers.load(), 6);
    backend.play(2);
    EXPECT_EQ(queued_buffers.load(), 4);
    audio_close();
    EXPECT_EQ(queued_buffers.load(), 0);
    EXPECT_EQ(audio_device_open, 0);
}

struct KeepCase {
    const char* name;
    uint32_t written;        // frames_written before the block is finished
    uint32_t kept;           // frames_written after
};

const KeepCase keep_cases[] = {
    {"short block is completed", 1000, 0},
    {"exactly one block", 2205, 0},
    {"over-run kept", 3000, 795},
    {"long over-run cut to 0.05 s", 4300, 1102},
    {"the limit itself is cut", 4192, 1102},
    {"just below the limit", 4191, 1986},
};

TEST_F(Stream, FinishBlockCompletesAndKeeps) {
    for (const auto& c : keep_cases) {
        SCOPED_TRACE(c.name);
        // Frame f of the buffer holds f in both values.
        for (int f = 0; f < 8820; ++f) machine.stream.channel_buffer[2][2 * f] = machine.stream.channel_buffer[2][2 * f + 1] = int16_t(f);
        direct_channel(2, 0);   // what finish_block renders: -11232
        machine.stream.frames_written[2] = c.written;
        machine.cpu.cpu_regs.total_cycles = 777;
        int16_t slot[8820] = {};
        finish_block(slot, 2, 4410);
        EXPECT_EQ(machine.stream.block_mark, 777u);
        EXPECT_EQ(machine.stream.frames_written[2], c.kept);
        const uint32_t rendered_from = std::min<uint32_t>(c.written, 2205);
        EXPECT_EQ(slot[0], c.written ? 0 : -11232);
        if (rendered_from < 2205) {
            EXPECT_EQ(slot[2 * rendered_from], -11232);
        }
        EXPECT_EQ(slot[2 * rendered_from - 1], rendered_from < 2205 ? int16_t(rendered_from - 1) : 2204);
        EXPECT_EQ(slot[4409], rendered_from < 2205 ? -11232 : 2204);
        if (c.kept) {
            EXPECT_EQ(machine.stream.channel_buffer[2][0], 2205);
            EXPECT_EQ(machine.stream.channel_buffer[2][2 * c.kept - 1], int16_t(2205 + c.kept - 1));
        }
    }
}

TEST_F(Stream, FlushEvery765thLineMixesWithWrap) {
    direct_channel(0, 31);   // 10530 each
    direct_channel(1, 31);
    direct_channel(2, 31);
    direct_channel(3, 16);   // 0
    direct_channel(4, 16);
    direct_channel(5, 16);
    for (int i = 0; i < flush_lines - 1; ++i) sound_flush();
    EXPECT_EQ(machine.stream.mix_slots[0][0], 0);
    sound_flush();
    EXPECT_EQ(machine.stream.flush_line_count, 0);
    // 3 x 10530 = 31590 fits; a fourth would wrap.
    EXPECT_EQ(machine.stream.mix_slots[0][0], 31590);
    EXPECT_EQ(machine.stream.mix_slots[0][4409], 31590);
    EXPECT_EQ(machine.stream.mix_slots[0][4410], 0);
    EXPECT_EQ(machine.stream.mix_slots[1][0], 10530);
}

TEST_F(Stream, MixAddWrapsModulo65536) {
    int16_t dst[4] = {30000, -30000, 32767, 0};
    const int16_t src[4] = {10000, -10000, 1, -1};
    mix_add(dst, src, 3);
    EXPECT_EQ(dst[0], -25536);
    EXPECT_EQ(dst[1], 25536);
    EXPECT_EQ(dst[2], -32768);
    EXPECT_EQ(dst[3], 0);
}

TEST_F(Stream, NoRegisterWritesNoSubmissions) {
    open_device();
    direct_channel(0, 31);
    for (int i = 0; i < 10 * flush_lines; ++i) {
        machine.cpu.cpu_regs.total_cycles += 453;
        sound_flush();
    }
    EXPECT_EQ(machine.stream.mix_slots[0][100], 702 * 15);
    deliver();
    EXPECT_TRUE(backend.written.empty());
}

// Once a catch-up has started the stream, each flush offers its new block,
// so a tone set once keeps coming out after the game stops writing.
TEST_F(Stream, FlushesKeepAStartedStreamGoing) {
    open_device();
    direct_channel(0, 31);
    machine.cpu.cpu_regs.total_cycles = cycles_for(10);
    psg_write(6, 31);
    deliver();
    ASSERT_EQ(backend.written.size(), 1u);
    backend.play(1);
    for (int i = 0; i < flush_lines; ++i) {
        machine.cpu.cpu_regs.total_cycles += 453;
        sound_flush();
    }
    deliver();
    ASSERT_EQ(backend.written.size(), 2u);
    const auto* values = reinterpret_cast<const int16_t*>(backend.data[1].data());
    EXPECT_EQ(values[0], 702 * 15);
    EXPECT_EQ(values[2204], 702 * 15);
    // Six in flight is still the most.
    for (int i = 0; i < 10 * flush_lines; ++i) {
        sound_flush();
        deliver();
    }
    EXPECT_EQ(queued_buffers.load(), 6);
}

int boxes_shown;
std::string box_text, box_caption;

TEST_F(Stream, DeviceThatWillNotOpenIsReportedOnce) {
    static const ShellBackend capture = {
        [](const char* text, const char* caption, unsigned) {
            ++boxes_shown;
            box_text = text;
            box_caption = caption;
            return 1;
        },
        [](int) {}, [](int) {}, [] {}, [] {},
    };
    set_shell_backend(&capture);
    backend.refuse_open = MMSYSERR_ALLOCATED;
    boxes_shown = 0;
    EXPECT_EQ(audio_open(), 0);
    set_shell_backend(nullptr);
    EXPECT_EQ(boxes_shown, 1);
    EXPECT_EQ(box_caption, "Error!");
    EXPECT_EQ(box_text,
              "Failed to open waveform output device.\nMake sure you turned off Screen Taps Sound.\n"
              "(Use Control Panel to turn it off)");
    EXPECT_EQ(audio_device_open, 0);
    machine.cpu.cpu_regs.total_cycles = cycles_for(100);
    psg_write(1, 0);
    deliver();
    EXPECT_TRUE(backend.written.empty());
    audio_close();   // harmless on a device that never opened
}

TEST_F(Stream, OpenDescribesTheFormat) {
    open_device();
    EXPECT_EQ(backend.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(backend.format.nChannels, 2);
    EXPECT_EQ(backend.format.nSamplesPerSec, 22050u);
    EXPECT_EQ(backend.format.wBitsPerSample, 16);
    EXPECT_EQ(backend.format.nBlockAlign, 4);
    EXPECT_EQ(backend.format.nAvgBytesPerSec, 88200u);
    EXPECT_EQ(backend.format.cbSize, 0);
}

}  // namespace
