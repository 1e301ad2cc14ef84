// Our sound cards and two real programs, run headless with the sound kept as
// the device played it, and measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "machine/machine.h"
#include "platform/headless/session.h"
#include "platform/headless/wave_headless.h"
#include "sound/psg.h"
#include "tests/sound/measure.h"

namespace {

namespace fs = std::filesystem;

constexpr double rate = 22050;

std::string card(const char* name) { return std::string(MAROVANE_CARDS) + "/" + name + ".pce"; }

fs::path shared_roms() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return (env && *env ? fs::path(env) : fs::path(MAROVANE_SHARED_DIR)) / "roms";
}

// Runs a card for `frames` frames and returns what the device played.
std::vector<int16_t> played(const std::string& path, int frames, int sound = 1) {
    HeadlessOptions options;
    options.frames = frames;
    options.sound = sound;
    options.record_sound = true;
    headless_wave_clear_recording();
    headless_wave_set_recording(true);
    HeadlessResult result = headless_run(path, options);
    headless_wave_set_recording(false);
    EXPECT_EQ(result.started, 1) << path;
    return result.sound.empty() ? headless_wave_recording() : result.sound;
}

// The part of a recording after the first half second, when the buffers
// queued before the card set its sound have gone.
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

TEST(SoundCards, DirectSamplesFollowTheTimer) {
    std::string path = card("sound_dda");
    skip_without_card(path);
    auto s = settled(played(path, 150));
    ASSERT_GT(s.size(), size_t(rate));
    // Eight timer periods of 1,024 cycles, in the stream's own clock.
    const double hz = 7170000.0 / (8 * 1024);
    auto left = side_of(s, 0);
    double f = dominant_frequency(left, 100, 4000);
    EXPECT_NEAR(f, hz, hz * 0.01);
    std::printf("sound_dda: %.2f Hz expected, %.2f Hz measured\n", hz, f);
    // Only the two samples the card writes, at unity gain.
    size_t high = 0, low = 0;
    for (double v : left) {
        high += v == 702 * 15;
        low += v == -11232;
    }
    EXPECT_GT(double(high + low), 0.99 * double(left.size()));
    EXPECT_NEAR(double(high) / double(high + low), 0.5, 0.05);
}

TEST(SoundCards, NoiseSwitchesBetweenTwoLevelsAtItsClock) {
    std::string path = card("sound_noise");
    skip_without_card(path);
    auto s = settled(played(path, 150));
    ASSERT_GT(s.size(), size_t(rate));
    auto left = side_of(s, 0);
    size_t changes = 0, other = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        if (left[i] != 7020 && left[i] != -7020) ++other;
        if (i && left[i] != left[i - 1]) ++changes;
    }
    EXPECT_EQ(other, 0u);
    // 3,000 noise steps a second, each changing the level half the time.
    double per_second = double(changes) * rate / double(left.size());
    EXPECT_NEAR(per_second, 1500, 150);
    std::printf("sound_noise: %.0f level changes a second (1500 expected)\n", per_second);
    EXPECT_EQ(side_of(s, 1), left);
}

TEST(SoundCards, SoundOffPlaysNothing) {
    std::string path = card("sound_tone");
    skip_without_card(path);
    EXPECT_TRUE(played(path, 60, 0).empty());
    EXPECT_FALSE(played(path, 60, 1).empty());
}

// The stream's state carries over from run to run in one process, as the
// handheld's did, so each run starts from the same state in a child process.
std::vector<int16_t> played_in_child(const std::string& path, int frames) {
    std::string out = (fs::temp_directory_path() / ("marovane-sound-" + std::to_string(getpid()))).string();
    pid_t pid = fork();
    if (pid == 0) {
        auto s = played(path, frames);
        FILE* f = std::fopen(out.c_str(), "wb");
        if (f) {
            std::fwrite(s.data(), sizeof(int16_t), s.size(), f);
            std::fclose(f);
        }
        _exit(f ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<int16_t> s(fs::exists(out) ? fs::file_size(out) / 2 : 0);
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        size_t got = std::fread(s.data(), sizeof(int16_t), s.size(), f);
        s.resize(got);
        std::fclose(f);
    }
    fs::remove(out);
    return s;
}

TEST(SoundCards, SameCardSameSound) {
    std::string path = card("sound_dda");
    skip_without_card(path);
    auto first = played_in_child(path, 60);
    EXPECT_GT(first.size(), 22050u);
    EXPECT_EQ(played_in_child(path, 60), first);
}

// The tone of a real program, checked against the period it left in the
// generator's registers.
TEST(SoundRoms, SteadyTonesHaveTheFrequencyOfTheirPeriod) {
    const char* roms[] = {"playsample.pce", "beep.pce"};
    for (const char* name : roms) {
        SCOPED_TRACE(name);
        fs::path path = shared_roms() / name;
        if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
        auto s = settled(played(path.string(), 180));
        ASSERT_GT(s.size(), size_t(rate));
        int loudest = -1;
        for (int ch = 0; ch < 6; ++ch) {
            const PsgChannel& c = machine.psg.psg_channels[ch];
            bool sounding = (c.control & 0x80) && !(c.control & 0x40) && (c.frequency_high || c.frequency_low);
            if (sounding && (loudest < 0 || (c.control & 31) > (machine.psg.psg_channels[loudest].control & 31))) loudest = ch;
        }
        ASSERT_GE(loudest, 0);
        double period = machine.psg.psg_channels[loudest].frequency_high * 256.0 + machine.psg.psg_channels[loudest].frequency_low;
        double hz = 35795456.0 / (320 * period);
        double f = dominant_frequency(side_of(s, 0), 50, 5000);
        EXPECT_NEAR(f, hz, hz * 0.01) << "channel " << loudest << " period " << period;
        if (std::string(name) == "playsample.pce") {
            EXPECT_EQ(period, 0x0FE);
        }
        std::printf("%s: channel %d, period %g, %.2f Hz expected, %.2f Hz measured\n", name, loudest,
                    period, hz, f);
    }
}

}  // namespace
