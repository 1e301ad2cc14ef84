// Run-ahead shows, at each frame, the picture the plain run shows k frames
// later, and leaves the machine, its backup RAM and its sound exactly as the
// plain run has them: the frames ahead run on a second machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/run_ahead.h"
#include "frontend/card_file.h"
#include "machine/machine.h"
#include "machine/state.h"

namespace fs = std::filesystem;

namespace {

constexpr int press = 20;

// Nothing held, then Right with I (the demo's ball moves and its tone
// sounds), then Left alone.
FrameInput input_at(int frame, int frame_skip) {
    FrameInput in;
    in.pad = frame < press ? 0 : frame < 50 ? 0x21 : 0x80;
    in.frame_skip = frame_skip;
    return in;
}

bool same_input_through(int from, int to, int frame_skip) {
    for (int f = from + 1; f <= to; ++f)
        if (input_at(f, frame_skip).pad != input_at(from, frame_skip).pad) return false;
    return true;
}

struct Played {
    std::vector<uint64_t> window;   // after each frame, the picture the window holds
    std::vector<int16_t> sound;     // of the real frames
    std::vector<uint8_t> state;     // after the last frame
    std::vector<uint8_t> backup;
};

uint64_t picture_hash(const FrameOutput& frame) {
    uint64_t h = hash_bytes(0xcbf29ce484222325ull, &frame.picture_width, sizeof frame.picture_width);
    return hash_bytes(h, frame.picture, sizeof(uint16_t) * frame_buffer_size);
}

void keep_picture(void* context, const FrameOutput& frame) { *static_cast<uint64_t*>(context) = picture_hash(frame); }

// ahead < 0: the plain run, as the window drives it without run-ahead.
Played play(const fs::path& card, int ahead, int frame_skip, int frames) {
    Played run;
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>(), second = std::make_unique<Machine>();
    Machine& m = *owned;
    EXPECT_EQ(load_card_file(m, card.c_str()), 0);
    uint64_t shown = 0;
    for (int f = 0; f < frames; ++f) {
        const FrameInput input = input_at(f, frame_skip);
        const FrameOutput& out = run_frame(m, input);
        run.sound.insert(run.sound.end(), out.samples, out.samples + 2 * out.sample_frames);
        if (ahead < 0) {
            if (out.presented) shown = picture_hash(out);
        } else {
            run_ahead(m, *second, input, ahead, out.presented, keep_picture, &shown);
        }
        run.window.push_back(shown);
    }
    run.state = save_state(m);
    run.backup.assign(m.backup.backup_ram, m.backup.backup_ram + sizeof m.backup.backup_ram);
    unload_card(m);
    return run;
}

// The demo answers a key two frames after the frame that samples it, the
// pad-colour card one frame after. The counter card adds one to every byte
// of backup RAM over its first two frames, so frames run on from the first
// would add a second one if their writes stayed.
TEST(RunAhead, ShowsTheFrameKAheadAndChangesNothing) {
    struct Case { const char* card; int ahead, frame_skip, frames; };
    const Case cases[] = {{"demo", 0, 1, 80},       {"demo", 1, 1, 80},       {"demo", 2, 4, 80},
                          {"pad_colour", 1, 1, 80}, {"pad_colour", 2, 2, 80}, {"robust_counter", 1, 1, 10},
                          {"robust_counter", 2, 1, 10}};
    for (const Case& c : cases) {
        const int frames = c.frames;
        SCOPED_TRACE(std::string(c.card) + " " + std::to_string(c.ahead) + " ahead, frames 1/" +
                     std::to_string(c.frame_skip));
        const fs::path card = fs::path(MAROVANE_CARDS) / (std::string(c.card) + ".pce");
        if (!fs::exists(card)) GTEST_SKIP() << "no " << card;
        const Played plain = play(card, -1, c.frame_skip, frames);
        const Played ahead = play(card, c.ahead, c.frame_skip, frames);
        EXPECT_TRUE(ahead.state == plain.state);
        EXPECT_TRUE(ahead.sound == plain.sound);
        EXPECT_TRUE(ahead.backup == plain.backup);
        if (std::string(c.card) == "robust_counter") {
            EXPECT_EQ(std::count(ahead.backup.begin(), ahead.backup.end(), 1), ptrdiff_t(ahead.backup.size()));
        }
        // Where the keys stay as they are for the next k frames, the guess
        // is right, the frame of a press included.
        int checked = 0;
        for (int f = 0; f + c.ahead < frames; ++f) {
            if (!same_input_through(f, f + c.ahead, c.frame_skip)) continue;
            ASSERT_EQ(ahead.window[size_t(f)], plain.window[size_t(f + c.ahead)]) << "frame " << f;
            ++checked;
        }
        EXPECT_GE(checked, frames - 3 * c.ahead);
        if (std::string(c.card) == "pad_colour") {
            EXPECT_NE(ahead.window[press], ahead.window[press - 1]) << "the press shows on the frame it is made";
        }
        EXPECT_NE(plain.window.back(), 0u) << "a picture was shown";
    }
}

}  // namespace
