// Our sound cards and two real programs, run headless with the sound kept as
// the device played it, and measured.
#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/machine.h"
#include "headless/session.h"
#include "sound/psg.h"
#include "tests/sound/measure.h"

namespace {

namespace fs = std::filesystem;

// The measures here are made at the old default rate; the band-limited
// tests measure every rate.
constexpr double rate = 22050;

std::string card(const char* name) { return std::string(MAROVANE_CARDS) + "/" + name + ".pce"; }

fs::path shared_roms() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return (env && *env ? fs::path(env) : fs::path(MAROVANE_SHARED_DIR)) / "roms";
}

// Runs a card for `frames` frames and returns the machine's sound stream.
// The machine of the last run, as the run left it.
std::unique_ptr<Machine> last_run;

HeadlessResult run(const std::string& path, int frames, int sound = 1,
                   std::vector<HeadlessPress> presses = {}) {
    last_run = std::make_unique<Machine>();
    last_run->sound_format.rate = uint32_t(rate);
    HeadlessOptions options;
    options.machine = last_run.get();
    options.frames = frames;
    options.sound = sound;
    options.record_sound = true;
    options.presses = std::move(presses);
    HeadlessResult result = headless_run(path, options);
    EXPECT_EQ(result.started, 1) << path;
    return result;
}

std::vector<int16_t> played(const std::string& path, int frames, int sound = 1) {
    return run(path, frames, sound).sound;
}

// The part of a recording after the first half second, once the card has
// set its sound up.
std::vector<int16_t> settled(std::vector<int16_t> s) {
    size_t skip = std::min(s.size(), size_t(rate / 2) * 2);
    s.erase(s.begin(), s.begin() + long(skip));
    return s;
}

void skip_without_card(const std::string& path) {
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path << " (cc65 missing?)";
}

struct ToneCase {
    const char* card;
    double hz;           // from the card's period: 35,795,456 / (320 x P)
    double left_over_right_db;
};

const ToneCase tone_cases[] = {
    {"sound_tone", 35795456.0 / (320 * 200), 0},
    {"sound_balance", 35795456.0 / (320 * 224), 20 * std::log10(16384.0 / 100)},
};

TEST(SoundCards, WaveformToneHasItsFrequencyAndBalance) {
    for (const auto& c : tone_cases) {
        SCOPED_TRACE(c.card);
        std::string path = card(c.card);
        skip_without_card(path);
        auto s = settled(played(path, 150));
        ASSERT_GT(s.size(), size_t(rate));   // over a second of sound
        auto left = side_of(s, 0), right = side_of(s, 1);
        double f = dominant_frequency(left, 100, 4000);
        EXPECT_NEAR(f, c.hz, c.hz * 0.01);
        // The floor of the gain table is not silence.
        double l = level_at(left, f), r = level_at(right, f);
        ASSERT_GT(r, 0);
        EXPECT_NEAR(20 * std::log10(l / r), c.left_over_right_db, 1.0);
        EXPECT_GT(l, 5000);
        std::printf("%s: %.2f Hz expected, %.2f Hz measured, left %.0f, right %.1f (%.1f dB)\n", c.card,
                    c.hz, f, l, r, 20 * std::log10(l / r));
    }
}

TEST(SoundCards, DirectSamplesFollowTheTimerWithoutHolds) {
    std::string path = card("sound_dda");
    skip_without_card(path);
    auto s = settled(played(path, 300));
    ASSERT_GT(s.size(), size_t(rate));
    // Eight timer periods of 1,024 cycles, on the machine's clock: the
    // timer counts the cycles the processor charges, interrupt entries
    // included, the very cycles that pace picture and sound.
    const double hz = cpu_clock / (8 * 1024);
    auto left = side_of(s, 0);
    double f = dominant_frequency(left, 100, 4000);
    EXPECT_NEAR(f, hz, hz * 0.01);
    std::printf("sound_dda: %.2f Hz expected, %.2f Hz measured\n", hz, f);
    // The two samples the card writes, at unity gain, each held for four
    // timer periods: the band-limited square, its constant part taken away,
    // crosses zero once at each edge, 12.6 or 12.7 frames apart, so 12 or 13
    // and never more, at the joins of the frames' takes as anywhere else.
    size_t shortest = 1000, longest = 0, run = 0, first_change = 0;
    double peak = 0;
    for (size_t i = 1; i < left.size(); ++i) {
        peak = std::max(peak, std::fabs(left[i]));
        ++run;
        if ((left[i] < 0) != (left[i - 1] < 0)) {
            if (first_change) shortest = std::min(shortest, run), longest = std::max(longest, run);
            else first_change = i;
            run = 0;
        }
    }
    EXPECT_EQ(shortest, 12u);
    EXPECT_EQ(longest, 13u);
    // Half the step between the two, and the band-limited edge's overshoot.
    EXPECT_NEAR(peak, (702 * 15 + 11232) / 2.0, 0.1 * (702 * 15 + 11232));
}

TEST(SoundCards, NoiseSwitchesBetweenTwoLevelsAtItsClock) {
    std::string path = card("sound_noise");
    skip_without_card(path);
    auto s = settled(played(path, 150));
    ASSERT_GT(s.size(), size_t(rate));
    auto left = side_of(s, 0);
    // Levels of +/-7,020, band-limited: each change of level crosses zero.
    size_t changes = 0;
    double power = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        power += left[i] * left[i];
        if (i && (left[i] < 0) != (left[i - 1] < 0)) ++changes;
    }
    EXPECT_NEAR(10 * std::log10(power / double(left.size()) / (7020.0 * 7020.0)), 0, 0.5);
    // 3,000 noise steps a second, each changing the level half the time.
    double per_second = double(changes) * rate / double(left.size());
    EXPECT_NEAR(per_second, 1500, 150);
    std::printf("sound_noise: %.0f level changes a second (1500 expected)\n", per_second);
    EXPECT_EQ(side_of(s, 1), left);
}

// Off mutes: the recording is as long, and silent.
TEST(SoundCards, SoundOffRecordsSilenceOfTheSameLength) {
    std::string path = card("sound_tone");
    skip_without_card(path);
    auto muted = played(path, 60, 0), heard = played(path, 60, 1);
    EXPECT_EQ(muted.size(), heard.size());
    EXPECT_EQ(std::count(muted.begin(), muted.end(), 0), long(muted.size()));
    EXPECT_GT(std::count_if(heard.begin(), heard.end(), [](int16_t v) { return v != 0; }), 0);
}

TEST(SoundCards, SameCardSameSound) {
    std::string path = card("sound_dda");
    skip_without_card(path);
    // Each run starts from a power-on, the sound stream with it: the second
    // run in the process plays what the first did.
    auto first = played(path, 60);
    EXPECT_GT(first.size(), 22050u);
    EXPECT_EQ(played(path, 60), first);
}

// The channel of a real program's tone: the loudest that plays a waveform,
// in the machine the headless run used.
int sounding_channel() {
    const Machine& machine = *last_run;
    int loudest = -1;
    for (int ch = 0; ch < 6; ++ch) {
        const PsgChannel& c = machine.psg.psg_channels[ch];
        bool sounding = (c.control & 0x80) && !(c.control & 0x40) && (c.frequency_high || c.frequency_low);
        if (sounding && (loudest < 0 || (c.control & 31) > (machine.psg.psg_channels[loudest].control & 31))) loudest = ch;
    }
    return loudest;
}

struct SteadyCase {
    const char* name;
    bool shared;   // a real program from ../shared/roms, else a card of ours
    int period;    // what the program leaves in the registers; 0: not checked
};

const SteadyCase steady_cases[] = {
    {"playsample.pce", true, 0x0FE},
    {"beep.pce", true, 0},
    {"sound_pitch_low", false, 1019},
    {"sound_pitch_mid", false, 127},
    {"sound_pitch_high", false, 28},
};

// Twenty seconds of a steady tone: the pitch the synthesis makes for period
// P, 3,579,545.6 / (32 x P) Hz, within 0.1 cent; no sidebands 20 Hz either
// side (the buzz of a stream whose joins jump); and at every join of the
// frames' takes the tone's phase goes on within one degree.
TEST(SoundSteady, TonesKeepTheirPitchAndPhaseAcrossEveryJoin) {
    for (const auto& c : steady_cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.shared ? (shared_roms() / c.name).string() : card(c.name);
        if (!fs::exists(path)) {
            std::printf("%s: skipped, no %s\n", c.name, path.c_str());
            continue;
        }
        const int frames = 1232;   // 20.5 s; the first half second is left out
        HeadlessResult r = run(path, frames);
        int ch = sounding_channel();
        ASSERT_GE(ch, 0);
        const Machine& machine = *last_run;
        const int period = machine.psg.psg_channels[ch].frequency_high * 256 + machine.psg.psg_channels[ch].frequency_low;
        if (c.period) {
            EXPECT_EQ(period, c.period);
        }
        const double hz = 3579545.6 / (32 * period);
        auto all = side_of(r.sound, 0);
        const size_t skip = size_t(rate / 2);
        ASSERT_GT(all.size(), skip + size_t(rate * 20));
        std::vector<double> x(all.begin() + long(skip), all.end());

        ToneTrack t = track_tone(x, hz, 2048);
        const double cents = 1200 * std::log2((hz + t.offset_hz) / hz);
        EXPECT_LT(std::fabs(cents), 0.1);
        const double below = sideband_db(x, hz, -20), above = sideband_db(x, hz, 20);
        EXPECT_LT(below, -60);
        EXPECT_LT(above, -60);

        // Frame k's take ends at the sound frame due at the cycle of its poll,
        // the frames as long as the program chose them.
        const uint64_t frame_cycles = uint64_t(machine.scan.frame_length);
        double worst = 0;
        size_t joins = 0;
        const size_t n = 2048;
        const double f = hz + t.offset_hz;
        for (int k = 0; k <= frames; ++k) {
            const uint64_t cycle = uint64_t(r.cycles_run) - uint64_t(frames - k) * frame_cycles;
            const size_t join = size_t(cycles_to_periods(cycle, 22050));
            if (join < skip + n || join - skip + n > x.size()) continue;
            const size_t j = join - skip;
            const double step = phase_at(x, j, n, f) - phase_at(x, j - n, n, f);
            worst = std::max(worst, std::fabs(std::remainder(step, 2 * M_PI)));
            ++joins;
        }
        EXPECT_GT(joins, 1000u);
        EXPECT_LT(worst * 180 / M_PI, 1.0);
        std::printf("%s: period %d, %.3f Hz, %+.4f cents; sidebands %.1f and %.1f dB; worst phase step "
                    "over %zu joins %.3f degrees\n",
                    c.name, period, hz, cents, below, above, joins, worst * 180 / M_PI);
    }
}

// A note every 8 frames: evenly spaced in the recording (8 x 119,210 cycles,
// 2,937.4 frames apart), and the four pitches in their order, so that none
// is lost or heard twice.
TEST(SoundCards, NotesEveryEightFramesAreEvenlySpacedNoneLostOrRepeated) {
    std::string path = card("sound_notes");
    skip_without_card(path);
    const int frames = 600;
    auto left = side_of(played(path, frames), 0);
    // A note begins with the first sound after a silence; the sine's middle
    // entry is a zero of its own, so a silence is taken as 100 frames. What
    // the band-limited step and the output stage leave of the last note
    // fades under 1 %.
    std::vector<size_t> onsets;
    size_t quiet = 100;
    for (size_t i = 0; i < left.size(); ++i) {
        if (std::fabs(left[i]) < 100) {
            ++quiet;
            continue;
        }
        if (quiet >= 100) onsets.push_back(i);
        quiet = 0;
    }
    ASSERT_GE(onsets.size(), size_t(frames / 8 - 1));
    EXPECT_LE(onsets.size(), size_t(frames / 8 + 1));
    const int periods[4] = {400, 300, 200, 150};
    int first = -1;
    for (size_t k = 0; k < onsets.size(); ++k) {
        if (k) {
            size_t gap = onsets[k] - onsets[k - 1];
            // The first frame above the threshold comes a few frames into a
            // note, as its sine rises through its first entries, sooner for
            // a higher one.
            EXPECT_NEAR(double(gap), 2937.4, 10.0) << "note " << k << " after " << gap << " frames";
        }
        if (onsets[k] + 1400 > left.size()) break;
        int best = 0;
        double best_level = -1;
        for (int p = 0; p < 4; ++p) {
            double re = 0, im = 0, w = 2 * M_PI * 3579545.6 / (32 * periods[p]) / rate;
            for (size_t i = 0; i < 1400; ++i) {
                re += left[onsets[k] + i] * std::cos(w * double(i));
                im += left[onsets[k] + i] * std::sin(w * double(i));
            }
            if (re * re + im * im > best_level) best_level = re * re + im * im, best = p;
        }
        if (first < 0) first = best;
        EXPECT_EQ(best, int((size_t(first) + k) % 4)) << "note " << k;
    }
}

// The recording is the stream from the first cycle to the last: exactly the
// frames due in the cycles run, so that 300 frames more add 300 frames'
// time (the program's frames are of 263 lines) within one sound frame; and
// the sound of the last frames is in it: a key that quietens the tone 15
// frames before the end is heard.
TEST(SoundRoms, RecordingLastsTheRunAndHoldsItsLastFrames) {
    fs::path path = shared_roms() / "beep.pce";
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    HeadlessResult shorter = run(path.string(), 300);
    HeadlessResult r = run(path.string(), 600, 1, {{585, 0x01}});   // I: channel balance 0
    for (const HeadlessResult* x : {&shorter, &r})
        EXPECT_EQ(x->sound.size() / 2, size_t(cycles_to_periods(x->cycles_run, 22050)));
    const int32_t frame_cycles = last_run->scan.frame_length;
    EXPECT_EQ(frame_cycles, 263 * 455);
    const double more = double(r.sound.size() - shorter.sound.size()) / 2;
    EXPECT_NEAR(more, 300 * frame_cycles * 22050.0 / cpu_clock, 1.0);

    auto left = side_of(r.sound, 0);
    auto rms = [&](size_t from, size_t n) {
        double s = 0;
        for (size_t i = from; i < from + n; ++i) s += left[i] * left[i];
        return std::sqrt(s / double(n));
    };
    // The press is read at the poll of frame 585; the tone falls within that frame.
    const size_t poll = size_t(cycles_to_periods(uint64_t(r.cycles_run) - 15ull * uint64_t(frame_cycles), 22050));
    ASSERT_GT(poll, 2000u);
    const double before = rms(poll - 2000, 2000), after = rms(poll + 367, left.size() - poll - 367);
    EXPECT_LT(after, before / 10) << "before " << before << ", after " << after;
    size_t fall = poll;
    while (fall + 110 < left.size() && rms(fall, 110) > before / 2) ++fall;
    std::printf("beep.pce: the key is heard %.1f ms of sound after the poll that read it\n",
                double(fall - poll) / rate * 1e3);
    EXPECT_LT(fall - poll, 367u);
}

}  // namespace
