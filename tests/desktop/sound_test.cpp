// The desktop sound device through SDL's disk audio driver, which writes what
// the device plays to a file: frames paced like the emulation's, in normal
// play, fast-forward and normal play again, each stretch with a tone of its
// own on the left side only.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/internal.h"
#include "machine/clocks.h"
#include "tests/sound/measure.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t rate = 48000;
constexpr uint64_t frame_cycles = short_frame_lines * cycles_per_line;

struct Stretch {
    double hz;
    int frames;     // video frames
    int speed;      // times real time
};

const Stretch stretches[] = {
    {440, 90, 1},
    {550, 8 * 120, 8},   // two seconds of fast-forward at eight times
    {660, 150, 1},
};

class DesktopSound : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/marovane-disk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        file = folder / "played.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) GTEST_SKIP() << "no SDL disk audio: " << SDL_GetError();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    fs::path folder, file;
};

TEST_F(DesktopSound, FastForwardKeepsPitchAndQueueAndNormalPlayResumesWithoutGaps) {
    std::string error;
    ASSERT_TRUE(desktop_wave_open(rate, &error)) << error;

    using clock = std::chrono::steady_clock;
    const auto frame_time = std::chrono::nanoseconds(int64_t(frame_cycles * 1000000000 * cpu_clock_den / cpu_clock_num));
    std::vector<int16_t> piece;
    uint64_t video_frame = 0, made = 0;
    double phase = 0;
    auto deadline = clock::now();
    DesktopWaveStats after_first{}, after_fast{};
    for (const Stretch& s : stretches) {
        for (int k = 0; k < s.frames; ++k, ++video_frame) {
            // One video frame's share of sound, 799 or 800 frames.
            const uint64_t upto = cycles_to_periods((video_frame + 1) * frame_cycles, rate);
            piece.clear();
            for (; made < upto; ++made) {
                piece.push_back(int16_t(std::lround(8000 * std::sin(phase))));
                piece.push_back(0);
                phase = std::fmod(phase + 2 * M_PI * s.hz / rate, 2 * M_PI);
            }
            desktop_wave_play(piece.data(), uint32_t(piece.size() / 2));
            // Paced as the desktop paces by the clock: in normal play each
            // frame lengthened or shortened a hair to follow the device.
            deadline += frame_time / s.speed;
            if (s.speed == 1) deadline += std::chrono::nanoseconds(desktop_wave_pace_ns(frame_time.count()));
            std::this_thread::sleep_until(deadline);
        }
        if (s.speed > 1) after_fast = desktop_wave_stats();
        if (video_frame == uint64_t(stretches[0].frames)) after_first = desktop_wave_stats();
    }
    // Let the queue play out before closing.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    DesktopWaveStats stats = desktop_wave_stats();
    desktop_wave_close();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    std::printf("%llu pieces, %llu dropped (%llu by the end of fast-forward), %llu underruns, %llu trimmed, "
                "%llu padded; lead %.0f ms, queue %.1f ms on average, %.1f ms at most before a piece, %.1f ms "
                "with it\n",
                (unsigned long long)stats.pieces, (unsigned long long)stats.dropped,
                (unsigned long long)after_fast.dropped, (unsigned long long)stats.underruns,
                (unsigned long long)stats.trimmed, (unsigned long long)stats.padded, stats.lead_ms, stats.mean_queued_ms,
                stats.max_queued_ms, stats.max_after_ms);
    // What a sound waits in our queue in normal play, the lead included:
    // the mean depth before a piece over the first and the last stretch.
    auto queued_pieces = [](const DesktopWaveStats& s) { return double(s.pieces - s.dropped); };
    const double normal_ms = (after_first.mean_queued_ms * queued_pieces(after_first) + stats.mean_queued_ms * queued_pieces(stats) -
                              after_fast.mean_queued_ms * queued_pieces(after_fast)) /
                             (queued_pieces(after_first) + queued_pieces(stats) - queued_pieces(after_fast));
    std::printf("normal play: queue %.1f ms on average before a piece (the lead of %.0f ms among it)\n", normal_ms,
                stats.lead_ms);
    EXPECT_LE(stats.max_after_ms, 100.0);
    EXPECT_GT(after_fast.dropped, 0u);
    // Back in normal play the queue comes down to the lead within 100 ms.
    EXPECT_LE(stats.dropped - after_fast.dropped, 6u) << "pieces dropped in normal play";
    EXPECT_EQ(stats.underruns, 0u);

    // What the driver wrote: 16-bit stereo, left first.
    std::vector<int16_t> played(fs::exists(file) ? fs::file_size(file) / 2 : 0);
    if (FILE* in = std::fopen(file.c_str(), "rb")) {
        played.resize(std::fread(played.data(), 2, played.size(), in));
        std::fclose(in);
    }
    ASSERT_GT(played.size(), size_t(rate * 2 * 4));
    // Only whole frames: the right side, silent throughout, never trades places with the left.
    size_t right_sounding = 0;
    for (size_t i = 1; i < played.size(); i += 2) right_sounding += played[i] != 0;
    EXPECT_EQ(right_sounding, 0u);

    // Which stretch each 1,024-frame window plays; from the first window of
    // the last stretch to its last (silence follows, once the pieces stop),
    // its tone alone, without a gap.
    auto left = side_of(played, 0);
    const size_t n = 1024;
    std::vector<int> which_of;
    for (size_t w = 0; w + n <= left.size(); w += n) {
        std::vector<double> x(left.begin() + long(w), left.begin() + long(w + n));
        double best = 0;
        int which = -1;
        for (int s = 0; s < 3; ++s) {
            double re = 0, im = 0, o = 2 * M_PI * stretches[s].hz / rate;
            for (size_t i = 0; i < n; ++i) re += x[i] * std::cos(o * double(i)), im += x[i] * std::sin(o * double(i));
            if (re * re + im * im > best) best = re * re + im * im, which = s;
        }
        which_of.push_back(which);
    }
    size_t first = 0, end = which_of.size();
    while (first < end && which_of[first] != 2) ++first;
    while (end > first && which_of[end - 1] != 2) --end;
    ++first;   // the windows wholly inside the stretch
    --end;
    ASSERT_GT(end, first + 40);   // the last stretch, two seconds and more
    for (size_t w = first; w < end; ++w) EXPECT_EQ(which_of[w], 2) << "window " << w;
    std::vector<double> last(left.begin() + long(first * n), left.begin() + long(end * n));
    size_t longest_gap = 0, gap = 0;
    for (double v : last) {
        gap = v == 0 ? gap + 1 : 0;
        longest_gap = std::max(longest_gap, gap);
    }
    EXPECT_LT(longest_gap, size_t(rate * stats.lead_ms / 1000)) << "a gap longer than the lead";
    // The frames steered away are stretched out, never cut: the sine's
    // curvature (8,000 x (2 pi 660 / rate)^2, about 60) bounds every second
    // difference, where a cut of one frame would make one of some 1,400.
    double sharpest = 0;
    for (size_t i = 1; i + 1 < last.size(); ++i)
        sharpest = std::max(sharpest, std::fabs(last[i + 1] - 2 * last[i] + last[i - 1]));
    EXPECT_LT(sharpest, 200);
    // The pitch of the tone played, once the frames the device trimmed or
    // padded to follow the driver's clock (whose pace is the driver's, not
    // the file's) are counted: the file plays them faster or slower by that.
    const double stretch_frames = double(cycles_to_periods(150 * frame_cycles, rate));
    const double steered = (double(stats.trimmed - after_fast.trimmed) - double(stats.padded - after_fast.padded)) /
                           stretch_frames;
    const double expected = 660 / (1 - steered);
    const double pitch = dominant_frequency(last, 600, 720, rate);
    EXPECT_NEAR(pitch, expected, 660 * 0.002);
    std::printf("after fast-forward: %.2f Hz, %.2f expected from the frames steered (%.3f %%); longest gap "
                "%zu frames\n", pitch, expected, steered * 100, longest_gap);
}

}  // namespace
