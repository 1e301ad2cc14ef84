// Shared set-up for the sound tests: the generator at its power-on state,
// the stream emptied, and a wave backend that only collects what it is given
// and plays a buffer when the test says so, on a thread of its own.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "cpu/cpu.h"
#include "host/audio.h"
#include "machine/settings.h"
#include "platform/wave_out.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"

class CollectingBackend final : public WaveBackend {
public:
    MMRESULT refuse_open = MMSYSERR_NOERROR;
    std::vector<WAVEHDR*> written;
    std::vector<std::vector<uint8_t>> data;   // what each buffer held when written
    size_t played = 0;

    MMRESULT open(const WAVEFORMATEX& f) override {
        format = f;
        return refuse_open;
    }
    void write(WAVEHDR* h) override {
        written.push_back(h);
        data.emplace_back(h->lpData, h->lpData + h->dwBufferLength);
    }
    void reset() override { played = written.size(); }
    void close() override {}

    // Reports the next n buffers played, from another thread, as a device would.
    void play(size_t n) {
        std::thread device([this, n] {
            for (size_t i = 0; i < n && played < written.size(); ++i) wave_buffer_played(written[played++]);
        });
        device.join();
    }
    WAVEFORMATEX format{};
};

// Power-on state of the generator and the synthesis, an empty stream, sound
// on, and the collecting backend installed (the device is not yet open).
class SoundTest : public testing::Test {
protected:
    CollectingBackend backend;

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
            machine.stream.frames_written[ch] = 0;
        }
        std::memset(machine.stream.channel_buffer, 0, sizeof machine.stream.channel_buffer);
        std::memset(machine.stream.mix_slots, 0, sizeof machine.stream.mix_slots);
        machine.stream.block_mark = 0;
        machine.stream.flush_line_count = 0;
        machine.stream.stream_started = false;
        machine.cpu.cpu_regs.total_cycles = 0;
        machine.input = FrameInput{};
        clear_offers();
        sound_on.store(1);
        wave_set_backend(&backend);
    }
    void TearDown() override {
        audio_close();
        wave_set_backend(nullptr);
        sound_on.store(1);
        machine.stream.output_rate = 22050;
        machine.stream.output_channels = 2;
    }
    void open_device() { ASSERT_EQ(audio_open(), 1); }
    static void clear_offers() {
        machine.output.sound.block_count = 0;
        machine.output.sound.block_current = false;
        machine.output.sound.event_count = 0;
    }
    // Hands what the stream offered since the last delivery to the device,
    // as a run does at the end of each frame.
    static void deliver() {
        play_sound(machine.output.sound);
        clear_offers();
    }
};

// Cycles after block_mark at which exactly `frames` frames of sound are due.
inline uint32_t cycles_for(uint32_t frames) { return (frames * 143400 + 881) / 882 * 2; }
