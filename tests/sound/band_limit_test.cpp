// The band-limited stream measured: steady tones, noise and direct samples
// at each of the stream's rates keep their pitch and level with nothing
// folded back; a channel switched on and off makes one step each way; the
// stream is the same however it is taken and however the processor runs.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/fourier.h"
#include "cpu/cpu.h"
#include "headless/session.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "sound/psg.h"
#include "sound/stream.h"
#include "sound/synth.h"
#include "tests/sound/measure.h"

namespace {

constexpr uint32_t rates[] = {48000, 44100, 22050};

// A bare machine at `rate`, its clock moved by hand: with no budget and no
// event the machine's time is the frame's origin.
struct Stream {
    std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& m = *owned;
    std::vector<int16_t> out;

    explicit Stream(uint32_t rate) {
        m.sound_format.rate = rate;
        m.cpu.cpu_regs = CpuRegs{};
        m.scan.frame_origin = 0;
        m.scan.event_at = 0;
        sound_stream_reset(m);
        write(1, 0xFF);   // main balance, both sides full
    }
    void at(uint64_t cycle) { m.scan.frame_origin = cycle; }
    void write(int reg, uint8_t v) { psg_write(m, reg, v); }
    void take() {
        static int16_t buffer[2 * pending_capacity];
        const uint32_t n = sound_take(m, buffer, pending_capacity);
        out.insert(out.end(), buffer, buffer + 2 * n);
    }
    // Runs the clock to `cycle`, a take every frame's worth of cycles.
    void run_to(uint64_t cycle) {
        for (uint64_t t = m.scan.frame_origin; t < cycle;) {
            t = std::min(cycle, t + uint64_t(short_frame_lines * cycles_per_line));
            at(t);
            take();
        }
    }
    std::vector<double> left(size_t skip = 0) const {
        std::vector<double> l;
        for (size_t i = 2 * skip; i < out.size(); i += 2) l.push_back(out[i]);
        return l;
    }
};

uint64_t seconds(double s) { return uint64_t(s * cpu_clock); }

// A sawtooth, the waveform with the most harmonics to fold.
void set_saw(Stream& s, int ch) {
    s.write(0, uint8_t(ch));
    for (int i = 0; i < 32; ++i) s.write(6, uint8_t(i));
}

// The fundamental of the channel's step signal: the waveform's first
// Fourier coefficient, and the hold of each entry (sin x / x of pi / 32).
double fundamental_of(const int (&values)[32]) {
    double re = 0, im = 0;
    for (int k = 0; k < 32; ++k) {
        re += values[k] * std::cos(2 * M_PI * k / 32);
        im -= values[k] * std::sin(2 * M_PI * k / 32);
    }
    return 2.0 / 32 * std::hypot(re, im) * std::sin(M_PI / 32) / (M_PI / 32);
}

struct ToneCase {
    uint32_t period;
    double off_harmonic_db, alias_dbc;
};

}  // namespace

// Periods 1,019, 127, 28 and 11: 110 Hz, 881 Hz, 3,995 Hz and 10,169 Hz.
TEST(BandLimited, SteadyTonesHaveTheirPitchAndLevelAndNothingFolded) {
    const ToneCase cases[] = {{1019, -70, -80}, {127, -70, -80}, {28, -70, -80}, {11, -50, -60}};
    for (uint32_t rate : rates)
        for (const ToneCase& c : cases) {
            SCOPED_TRACE("rate " + std::to_string(rate) + ", period " + std::to_string(c.period));
            Stream s(rate);
            set_saw(s, 0);
            s.write(2, uint8_t(c.period));
            s.write(3, uint8_t(c.period >> 8));
            s.write(5, 0xFF);
            s.write(4, 0x9F);
            s.run_to(seconds(1.8));
            const std::vector<double> x = s.left(rate / 2);   // past the high-pass's settling
            const ToneSpectrum t = tone_spectrum(x, 0, rate);
            const double hz = cpu_clock / (64.0 * c.period);
            EXPECT_LE(t.off_harmonic_db, c.off_harmonic_db);
            EXPECT_LE(t.alias_dbc, c.alias_dbc) << "at " << t.alias_hz << " Hz";
            const ToneTrack track = track_tone(x, hz, 4096, rate);
            EXPECT_LT(std::fabs(1200 * std::log2((hz + track.offset_hz) / hz)), 0.1) << "cents";
            // The level the step signal has, where the kernel passes it whole.
            if (hz < 0.35 * rate) {
                int values[32];
                for (int k = 0; k < 32; ++k) values[k] = 702 * k - 11232;
                EXPECT_NEAR(20 * std::log10(level_at(x, hz, rate) / fundamental_of(values)), 0, 0.1) << "dB";
            }
        }
}

// Direct samples written every 1,024 cycles, flipping between 31 and 0 on
// every fourth: a square wave of 873.9 Hz, as from a timer interrupt that
// comes at the same cycle of its period every time.
TEST(BandLimited, DirectSamplesAtTheirExactTimesMakeAToneAndNothingElse) {
    for (uint32_t rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        Stream s(rate);
        s.write(0, 1);
        s.write(5, 0xFF);
        s.write(4, 0xDF);
        int values[32];
        for (uint64_t k = 1, t = 1024; t < seconds(1.8); ++k, t += 1024) {
            s.at(t);
            if (k % (uint64_t(short_frame_lines * cycles_per_line) / 1024) == 0) s.take();
            s.write(6, (k / 4) % 2 ? 31 : 0);
        }
        s.take();
        for (int k = 0; k < 32; ++k) values[k] = (k / 16) % 2 ? 702 * 31 - 11232 : -11232;
        const std::vector<double> x = s.left(rate / 2);
        const double hz = cpu_clock / 8192;
        const ToneSpectrum t = tone_spectrum(x, 0, rate);
        EXPECT_LE(t.off_harmonic_db, -70);
        EXPECT_LE(t.alias_dbc, -80) << "at " << t.alias_hz << " Hz";
        const ToneTrack track = track_tone(x, hz, 4096, rate);
        EXPECT_LT(std::fabs(1200 * std::log2((hz + track.offset_hz) / hz)), 0.1) << "cents";
        EXPECT_NEAR(20 * std::log10(level_at(x, hz, rate) / fundamental_of(values)), 0, 0.1) << "dB";
    }
}

// Noise at its slowest, a middle and its fastest clock: a level of +/-7,020
// held for 1 / f, whose spectrum is A^2 / f sin^2(pi F / f) / (pi F / f)^2 with
// a null at f. Folding fills the null; the level shows at f / 10 and f / 2.
TEST(BandLimited, NoiseHasItsSpectrumWithNothingFolded) {
    for (uint32_t rate : rates)
        for (int rate_bits : {0, 16, 31}) {
            const double f = rate_bits * 512 + 3000;
            SCOPED_TRACE("rate " + std::to_string(rate) + ", noise at " + std::to_string(int(f)) + " Hz");
            Stream s(rate);
            s.write(0, 4);
            s.write(5, 0xFF);
            s.write(7, uint8_t(0x80 | rate_bits));
            s.write(4, 0x9F);
            s.run_to(seconds(6.5));
            const std::vector<double> x = s.left(rate / 2);
            // Welch's average over Hann-windowed segments, over a band of bins.
            const size_t n = 4096;
            std::vector<double> psd(n / 2 + 1, 0);
            size_t segments = 0;
            double energy = 0;
            for (size_t i = 0; i < n; ++i) energy += std::pow(0.5 - 0.5 * std::cos(2 * M_PI * i / n), 2);
            for (size_t from = 0; from + n <= x.size(); from += n / 2, ++segments) {
                std::vector<std::complex<double>> a(n);
                for (size_t i = 0; i < n; ++i) a[i] = x[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
                spectrum_detail::fft(a);
                for (size_t i = 0; i <= n / 2; ++i) psd[i] += 2 * std::norm(a[i]) / (rate * energy);
            }
            auto measured_over_expected = [&](double lo, double hi) {
                double got = 0, want = 0;
                for (size_t i = size_t(std::ceil(lo * n / rate)); i <= size_t(hi * n / rate); ++i) {
                    const double u = M_PI * double(i) * rate / n / f;
                    got += psd[i] / double(segments);
                    want += 2 * 7020.0 * 7020.0 / f * std::pow(std::sin(u) / u, 2);
                }
                return 10 * std::log10(got / want);
            };
            const double passband = 0.38 * rate;
            if (f / 10 < passband) {
                EXPECT_NEAR(measured_over_expected(0.08 * f, 0.12 * f), 0, 0.5) << "at f / 10";
            }
            if (f / 2 < passband) {
                EXPECT_NEAR(measured_over_expected(0.45 * f, 0.55 * f), 0, 0.5) << "at f / 2";
            }
            // Some 30 dB under the level at f / 10.
            if (f < passband) {
                EXPECT_NEAR(measured_over_expected(0.96 * f, 0.99 * f), 0, 1.5) << "beside the null";
            }
        }
}

// A held direct sample switched on, then off 0.2 s later: nothing before the
// first, then within the kernel's step_taps frames the band-limited step
// (the overshoot and ripple of a step cut off under half the rate, some 9 %
// at most), and after it only the output stage's slow fall (no ringing):
// the 4 Hz high-pass takes about 0.05 % a frame at 48,000 Hz.
TEST(BandLimited, AChannelSwitchedOnAndOffMakesOneStepEachWay) {
    for (uint32_t rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        Stream s(rate);
        s.write(0, 2);
        s.write(5, 0xFF);
        s.write(4, 0x40);   // direct, off
        s.write(6, 31);
        const uint64_t on = seconds(0.1) + 17, off = seconds(0.3) + 5;
        s.at(on);
        s.write(4, 0xDF);
        s.at(off);
        s.write(4, 0x5F);
        s.run_to(seconds(0.6));
        const std::vector<double> x = s.left();
        const double level = 702 * 31 - 11232;
        const double fall = double(dc_follow(rate)) / 65536;   // of the level, a frame
        const size_t first = size_t(cycles_to_periods(on, rate)), last = size_t(cycles_to_periods(off, rate));
        const size_t kernel = step_taps + 1;
        for (size_t i = 0; i <= first; ++i) ASSERT_EQ(x[i], 0) << "frame " << i;
        for (size_t i = first + 1; i < first + kernel; ++i) {
            EXPECT_LE(x[i], level * 1.09) << "frame " << i;
            EXPECT_GE(x[i], -level * 0.09) << "frame " << i;
        }
        EXPECT_NEAR(x[first + kernel], level * (1 - fall * step_taps / 2), level * 0.003);
        // After the kernel: falling a little each frame, never rising.
        for (size_t i = first + kernel + 1; i <= last; ++i) {
            EXPECT_LE(x[i], x[i - 1]) << "frame " << i;
            EXPECT_GE(x[i], x[i - 1] - level * fall - 1) << "frame " << i;
        }
        // The step down is the same step, from where the fall has come to.
        EXPECT_NEAR(x[last + kernel] - x[last], -level * (1 - fall * step_taps / 2), level * 0.003);
        for (size_t i = last + kernel + 1; i < x.size(); ++i) {
            EXPECT_GE(x[i], x[i - 1]) << "frame " << i;
            EXPECT_LE(x[i], 0) << "frame " << i;
        }
    }
}

// A channel left out of the mix makes the step of being switched off, at
// the cycle it is left out, and comes back with the step of being switched
// on: the same frames as the writes that do that.
TEST(BandLimited, AMutedChannelStepsOutAndBackAsIfSwitched) {
    for (uint32_t rate : rates) {
        SCOPED_TRACE("rate " + std::to_string(rate));
        const uint64_t on = seconds(0.1) + 17, out = seconds(0.2) + 5, back = seconds(0.3) + 11;
        auto start = [](Stream& s) {
            for (int ch : {1, 2}) {
                s.write(0, uint8_t(ch));
                s.write(5, 0xFF);
                s.write(4, 0x40);
                s.write(6, uint8_t(ch == 2 ? 31 : 20));
            }
        };
        Stream muted(rate), switched(rate);
        start(muted);
        start(switched);
        for (Stream* s : {&muted, &switched}) {
            s->at(on);
            for (int ch : {1, 2}) {
                s->write(0, uint8_t(ch));
                s->write(4, 0xDF);
            }
        }
        muted.at(out);
        set_muted_channels(muted.m, 1u << 2);
        switched.at(out);
        switched.write(0, 2);
        switched.write(4, 0x5F);
        muted.at(back);
        set_muted_channels(muted.m, 0);
        switched.at(back);
        switched.write(4, 0xDF);
        muted.run_to(seconds(0.5));
        switched.run_to(seconds(0.5));
        ASSERT_EQ(muted.out.size(), switched.out.size());
        EXPECT_TRUE(muted.out == switched.out);
        // Solo is every other channel muted: channel 1 alone is what it makes alone.
        Stream solo(rate), alone(rate);
        start(solo);
        start(alone);
        set_muted_channels(solo.m, 0x3F & ~(1u << 1));
        for (Stream* s : {&solo, &alone}) {
            s->at(on);
            for (int ch : {1, 2}) {
                if (s == &alone && ch == 2) continue;
                s->write(0, uint8_t(ch));
                s->write(4, 0xDF);
            }
            s->run_to(seconds(0.3));
        }
        EXPECT_TRUE(solo.out == alone.out);
    }
}

// The stream depends only on the clock and the writes: takes of one frame
// at a time or at random give the same frames.
TEST(BandLimited, TheStreamIsTheSameHoweverItIsTaken) {
    auto run = [](uint64_t take_every) {
        Stream s(48000);
        set_saw(s, 3);
        s.write(2, 200);
        s.write(4, 0x9F);
        s.write(5, 0xF7);
        // A balance written every 10,007 cycles, takes between them.
        uint64_t next_write = 10007, next_take = take_every;
        while (std::min(next_write, next_take) < seconds(0.5)) {
            if (next_write <= next_take) {
                s.at(next_write);
                s.write(5, uint8_t(next_write));
                next_write += 10007;
            } else {
                s.at(next_take);
                s.take();
                next_take += take_every;
            }
        }
        s.at(seconds(0.5));
        s.take();
        return s.out;
    };
    const std::vector<int16_t> a = run(119210), b = run(997), c = run(50000);
    EXPECT_EQ(a.size(), size_t(2 * cycles_to_periods(seconds(0.5), 48000)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

// The fast path and the plain loop make the same sound from a card.
TEST(BandLimited, PlainLoopAndFastPathSoundTheSame) {
    const std::string card = std::string(MAROVANE_CARDS) + "/sound_dda.pce";
    if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " is not there";
    auto record = [&](bool fast) {
        const std::unique_ptr<Machine> m = std::make_unique<Machine>();
        m->shortcuts.slices = m->shortcuts.idle_skip = fast;
        HeadlessOptions o;
        o.frames = 60;
        o.record_sound = true;
        o.keep_display = false;
        o.machine = m.get();
        return headless_run(card, o).sound;
    };
    const std::vector<int16_t> fast = record(true), plain = record(false);
    ASSERT_GT(fast.size(), 60u * 2 * 790);
    EXPECT_EQ(fast, plain);
}

namespace {

std::unique_ptr<Machine> card_machine(const std::string& path, uint32_t rate) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto m = std::make_unique<Machine>();
    m->sound_format.rate = rate;
    std::string error;
    EXPECT_EQ(load_card(*m, bytes.data(), bytes.size(), path.c_str(), &error), 0) << error;
    return m;
}

std::vector<int16_t> sound_of(Machine& m, int frames) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) {
        const FrameOutput& o = run_frame(m, FrameInput{});
        out.insert(out.end(), o.samples, o.samples + 2 * o.sample_frames);
    }
    return out;
}

}  // namespace

// A saved state carries the kernel's tails and the output stage: the sound
// after loading it is the sound the machine went on to make. Loaded into a
// machine of another rate, the stream starts again at that rate from the
// state's time, without a step.
TEST(BandLimited, ASavedStateGoesOnWithTheSameSound) {
    const std::string card = std::string(MAROVANE_CARDS) + "/sound_dda.pce";
    if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " is not there";
    const auto m = card_machine(card, 48000);
    sound_of(*m, 37);
    const std::vector<uint8_t> state = save_state(*m);
    const std::vector<int16_t> went_on = sound_of(*m, 20);

    const auto loaded = card_machine(card, 48000);
    std::string error;
    ASSERT_EQ(load_state(*loaded, state.data(), state.size(), BackupRamOnLoad::from_state, &error), 0) << error;
    EXPECT_EQ(sound_of(*loaded, 20), went_on);

    const auto other = card_machine(card, 22050);
    ASSERT_EQ(load_state(*other, state.data(), state.size(), BackupRamOnLoad::from_state, &error), 0) << error;
    const uint64_t from = sound_stream_cycles(*other);
    const std::vector<int16_t> at_22050 = sound_of(*other, 20);
    EXPECT_EQ(at_22050.size() / 2,
              cycles_to_periods(sound_stream_cycles(*other), 22050) - cycles_to_periods(from, 22050));
    // Starting again makes no step of its own: the output stands at zero
    // until the next edge of the square.
    EXPECT_EQ(at_22050[0], 0);
    EXPECT_EQ(at_22050[1], 0);
}

// The kept states of formats 1 and 2 (sampled sound at 22,050 Hz) load into
// a machine at 48,000 Hz and go on with its sound, each frame its share.
TEST(BandLimited, StatesOfTheSampledFormatsLoadAndPlay) {
    const std::string card = std::string(MAROVANE_CARDS) + "/demo.pce";
    if (!std::filesystem::exists(card)) GTEST_SKIP() << card << " is not there";
    for (const char* name : {"demo-frame100.state.zst", "demo-frame100-format2.state.zst"}) {
        SCOPED_TRACE(name);
        std::ifstream file(std::string(MAROVANE_TEST_STATES) + "/" + name, std::ios::binary);
        const std::vector<uint8_t> packed{std::istreambuf_iterator<char>(file), {}};
        std::vector<uint8_t> bytes(ZSTD_getFrameContentSize(packed.data(), packed.size()));
        ASSERT_EQ(ZSTD_decompress(bytes.data(), bytes.size(), packed.data(), packed.size()), bytes.size());
        const auto m = card_machine(card, 48000);
        std::string error;
        ASSERT_EQ(load_state(*m, bytes.data(), bytes.size(), BackupRamOnLoad::from_state, &error), 0) << error;
        const uint64_t from = sound_stream_cycles(*m);
        const std::vector<int16_t> after = sound_of(*m, 30);
        EXPECT_EQ(after.size() / 2, cycles_to_periods(sound_stream_cycles(*m), 48000) - cycles_to_periods(from, 48000));
        // Saved again, it is of the newest format, and loads.
        const std::vector<uint8_t> again = save_state(*m);
        EXPECT_EQ(again[8], state_format_version);
        const auto fresh = card_machine(card, 48000);
        EXPECT_EQ(load_state(*fresh, again.data(), again.size(), BackupRamOnLoad::from_state, &error), 0) << error;
    }
}
