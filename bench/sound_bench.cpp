// Sound figures, printed, never asserted:
//  - for each card and shared program that makes a steady tone, at each of
//    the stream's rates: the tone's pitch, the energy off its harmonics
//    against the energy on them, and the strongest single component off
//    them (a folded-back harmonic, mostly) against the fundamental;
//  - the same figures of WAV files given on the command line (recordings of
//    another build, say);
//  - host time per emulated second of the stream with all six channels
//    busy, with and without a direct sample written at the timer's rate.
//
//   sound_bench [FILE.wav ...]
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/fourier.h"
#include "cpu/cpu.h"
#include "machine/machine.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"
#include "video/scanline.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void print_tone(const char* name, uint32_t rate, const std::vector<double>& left, size_t skip) {
    if (left.size() < skip + 8192) {
        std::printf("%-20s %6u  too short\n", name, rate);
        return;
    }
    const ToneSpectrum t = tone_spectrum(left, skip, rate);
    std::printf("%-20s %6u  %9.2f Hz  off-harmonic %7.1f dB  strongest %7.1f dBc at %8.1f Hz\n", name, rate,
                t.fundamental, t.off_harmonic_db, t.alias_dbc, t.alias_hz);
}

// The card's left side over `frames` frames, its first `skip` frames dropped.
std::vector<double> card_sound(const std::string& path, uint32_t rate, int frames, int skip) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<double> left;
    if (bytes.empty()) return left;
    const auto m = std::make_unique<Machine>();
    m->sound_format.rate = rate;
    std::string error;
    if (load_card(*m, bytes.data(), bytes.size(), path.c_str(), &error) != 0) return left;
    for (int i = 0; i < frames; ++i) {
        const FrameOutput& out = run_frame(*m, FrameInput{});
        if (i < skip) continue;
        for (uint32_t s = 0; s < out.sample_frames; ++s) left.push_back(out.samples[2 * s]);
    }
    return left;
}

std::vector<double> wav_left(const char* path, uint32_t* rate) {
    SF_INFO info{};
    std::vector<double> left;
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (!f) return left;
    std::vector<short> all(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(f, all.data(), info.frames);
    sf_close(f);
    for (size_t i = 0; i < all.size(); i += size_t(info.channels)) left.push_back(all[i]);
    *rate = uint32_t(info.samplerate);
    return left;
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

int16_t scratch[2 * pending_capacity];

// Emulated seconds of the stream alone: the machine's clock moved a line
// at a time, a direct sample written every 1,024 cycles if asked, and a take
// every 262 lines. Returns host seconds per emulated second.
double stream_per_second(Machine& machine, int seconds, bool writes) {
    machine.cpu.cpu_regs = CpuRegs{};
    machine.scan.frame_origin = 0;
    machine.scan.event_at = 0;
    sound_stream_reset(machine);
    const uint64_t lines = uint64_t(seconds) * uint64_t(cpu_clock) / uint64_t(cycles_per_line);
    uint64_t next_write = 1024;
    auto start = clock_type::now();
    for (uint64_t line = 1; line <= lines; ++line) {
        const uint64_t end = line * uint64_t(cycles_per_line);
        if (writes) {
            for (; next_write < end; next_write += 1024) {
                machine.scan.frame_origin = next_write;
                psg_write(machine, 6, uint8_t(next_write >> 10));
            }
        }
        machine.scan.frame_origin = end;
        if (line % short_frame_lines == 0) sound_take(machine, scratch, pending_capacity);
    }
    return seconds_since(start) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("steady tones: card, rate, pitch, energy off the harmonics, strongest component off them\n");
    const std::string cards = MAROVANE_CARDS, shared = MAROVANE_SHARED_DIR;
    const std::vector<std::pair<std::string, std::string>> tones = {
        {"sound_pitch_low", cards + "/sound_pitch_low.pce"},   {"sound_pitch_mid", cards + "/sound_pitch_mid.pce"},
        {"sound_pitch_high", cards + "/sound_pitch_high.pce"}, {"sound_tone", cards + "/sound_tone.pce"},
        {"sound_dda", cards + "/sound_dda.pce"},               {"playsample.pce", shared + "/roms/playsample.pce"},
        {"beep.pce", shared + "/roms/beep.pce"},
    };
    for (const auto& [name, path] : tones)
        for (uint32_t rate : {48000u, 44100u, 22050u}) {
            const std::vector<double> left = card_sound(path, rate, 150, 30);
            if (left.empty()) {
                std::printf("%-20s not found (%s)\n", name.c_str(), path.c_str());
                break;
            }
            print_tone(name.c_str(), rate, left, 0);
        }
    for (int i = 1; i < argc; ++i) {
        uint32_t rate = 0;
        const std::vector<double> left = wav_left(argv[i], &rate);
        print_tone(argv[i], rate, left, size_t(rate) / 2);
    }

    std::printf("\nthe stream alone, six busy channels, host time per emulated second:\n");
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    for (uint32_t rate : {48000u, 44100u, 22050u}) {
        machine.sound_format.rate = rate;
        busy_channels(machine);
        machine.psg.psg_select = 2;
        const int seconds = 10;
        const double quiet = stream_per_second(machine, seconds, false);
        const double busy = stream_per_second(machine, seconds, true);
        std::printf("%6u Hz: %.3f ms with no register writes, %.3f ms with a direct sample every 1,024 cycles\n",
                    rate, quiet * 1e3, busy * 1e3);
    }
    return 0;
}
