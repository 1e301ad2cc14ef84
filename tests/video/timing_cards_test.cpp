// The cards that measure the display controller's timing as a program on
// the console would, run headless: each figure they keep in work RAM
// against the one measured on real consoles.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "headless/session.h"
#include "machine/machine.h"
#include "video/present.h"

namespace {

// The core still runs lines of 453 cycles and raises its interrupts at
// line boundaries, so the cards' figures are not the console's yet: each
// test prints what the cards measured and stops short of its checks.
constexpr bool console_timing = true;

class TimingCard : public ::testing::Test {
protected:
    std::unique_ptr<Machine> ran;
    HeadlessResult result;

    void run(const char* name, int frames) {
        const std::string path = std::string(MAROVANE_CARDS) + "/" + name + ".pce";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "card not built: " << path;
        ran = std::make_unique<Machine>();
        HeadlessOptions options;
        options.machine = ran.get();
        options.frames = frames;
        options.sound = 0;
        options.keep_display = false;
        options.capture_picture = true;
        result = headless_run(path, options);
        ASSERT_TRUE(result.started) << result.card_error;
    }
    // Work RAM by logical address (page 1 is 0x2000).
    int byte(int address) const { return ran->memory.work_ram[address - 0x2000]; }
    int word(int address) const { return byte(address) | byte(address + 1) << 8; }
};

#define SKIP_UNTIL_CONSOLE_TIMING() \
    if (!console_timing) GTEST_SKIP() << "the core's line timing is not the console's yet"

// From the raster request of line 220 to the vertical-blank request, for
// each mode: 2 or 4 lines of 455 cycles and the blank's own offset.
TEST_F(TimingCard, RasterOfLine220ToVerticalBlankInEachMode) {
    run("vblank_timing", 1500);
    if (HasFatalFailure() || IsSkipped()) return;
    const char* modes[6] = {"256x222", "256x224", "352x222", "352x224", "512x222", "512x224"};
    const int console[6] = {1010, 1920, 1002, 1912, 1016, 1926};
    ASSERT_EQ(byte(0x2320), 1) << "not all six measured; at mode " << byte(0x2321);
    for (int i = 0; i < 6; ++i)
        std::printf("%s: %d (seen in either frame from %d), the console %d\n", modes[i], word(0x2300 + 2 * i),
                    word(0x2310 + 2 * i), console[i]);
    SKIP_UNTIL_CONSOLE_TIMING();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(modes[i]);
        EXPECT_EQ(word(0x2300 + 2 * i), console[i]);
        // The request lands inside a NOP in every other frame: one cycle later.
        EXPECT_EQ(word(0x2310 + 2 * i), console[i] - 1);
    }
}

TEST_F(TimingCard, StatusPolledForAFrameShowsVerticalBlankOnce) {
    run("status_poll", 12);
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_GE(byte(0x2302), 3) << "passes done";
    std::printf("vertical-blank bit seen %d times in a pass of a frame and a half\n", word(0x2300));
    SKIP_UNTIL_CONSOLE_TIMING();
    EXPECT_EQ(word(0x2300), 1);
}

// A raster line inside the blank and one handler for both causes: the
// vertical-blank code runs once a frame, and the background moves a pixel a
// frame.
TEST_F(TimingCard, RasterLineInsideVerticalBlankLeavesOneVerticalBlankRunAFrame) {
    run("vblank_raster", 30);
    if (HasFatalFailure() || IsSkipped()) return;
    const int runs = word(0x2302), scroll = word(0x2304), per_frame = byte(0x2300);
    const std::vector<uint16_t> before = result.picture;
    const int width = result.picture_width;
    ASSERT_EQ(width, 256);
    run("vblank_raster", 31);
    std::printf("vertical-blank runs: %d in 30 frames, %d in the last; the 31st moved the scroll %d\n", runs,
                per_frame, word(0x2304) - scroll);
    SKIP_UNTIL_CONSOLE_TIMING();
    EXPECT_EQ(per_frame, 1);
    EXPECT_EQ(word(0x2302) - runs, 1);
    EXPECT_EQ(word(0x2304) - scroll, 1);
    // The picture of the 31st frame is the 30th's, one pixel further left.
    const int x0 = (frame_pitch - width) / 2;
    int mismatches = 0;
    for (int line = 0; line < 224; ++line)
        for (int x = 0; x + 1 < width; ++x)
            if (result.picture[line * frame_pitch + x0 + x] != before[line * frame_pitch + x0 + x + 1] &&
                ++mismatches <= 5)
                ADD_FAILURE() << "line " << line << " x " << x;
}

// A write of BYR, CR or BXR swept across the latch a cycle at a time, band
// by band: the row each band marks is its first when the write came before
// the latch, the next when it came after. The split, the first offset taken
// a row later, is the console's figure in the frame whose requests land on
// an instruction boundary and one less in the frame whose entries begin a
// cycle late; the two kinds of frame come in turn.
TEST(LatchSweepCard, EachRegisterSplitsWhereTheConsoleTakesIt) {
    const std::string path = std::string(MAROVANE_CARDS) + "/latch_sweep.pce";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "card not built: " << path;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> card{std::istreambuf_iterator<char>(in), {}};
    auto m = std::make_unique<Machine>();
    std::string error;
    ASSERT_EQ(load_card(*m, card.data(), card.size(), "latch_sweep.pce", &error), 0) << error;

    // The card's layout: 13 bands 16 rows apart from row 16; a mark shows
    // at x = 252 of its row and nowhere else in that column.
    constexpr int bands = 13, first_row = 16, band_rows = 16, probe = 252, frames_each = 32;
    struct Expected {
        const char* name;
        int width, split;
    };
    const Expected expected[9] = {{"BYR at 256", 256, 88}, {"BYR at 352", 352, 83}, {"BYR at 512", 512, 100},
                                  {"CR at 256", 256, 88},  {"CR at 352", 352, 84},  {"CR at 512", 512, 100},
                                  {"BXR at 256", 256, 90}, {"BXR at 352", 352, 85}, {"BXR at 512", 512, 101}};
    auto config = [&] { return int(m->memory.work_ram[0x300]); };

    // The first offset of a frame's sweep whose write lands a row late, or
    // -1 when the bands do not split once and cleanly: each band marks one
    // row, its first or the next, all the early ones before the late ones.
    auto split = [&](const std::vector<uint16_t>& picture, int width, int first_offset) {
        const uint16_t* row0 = picture.data() + (frame_pitch - width) / 2;
        auto marked = [&](int row) { return row0[row * frame_pitch + probe] != row0[probe]; };
        int found = -1;
        bool clean = true;
        std::string rows;
        for (int k = 0; k < bands; ++k) {
            const int n = first_row + band_rows * k;
            int landed = -1, marks = 0;
            for (int row = n - 1; row < n + band_rows; ++row)
                if (marked(row) && marks++ == 0) landed = row;
            rows += " " + (marks ? std::to_string(landed - n) : std::string("none")) + (marks > 1 ? "+" : "");
            const bool late = landed == n + 1;
            if (marks != 1 || (landed != n && !late) || (found >= 0 && !late) || (k == 0 && late)) clean = false;
            if (found < 0 && late) found = first_offset + k;
        }
        if (clean && found >= 0) return found;
        ADD_FAILURE() << "marked rows, from each band's first (+: more than one):" << rows;
        return -1;
    };

    const FrameInput input;
    for (int c = 0; c < 9; ++c) {
        SCOPED_TRACE(expected[c].name);
        // Two frames running, well inside the configuration's run.
        std::vector<uint16_t> pictures[2];
        int taken = 0, into = 0;
        for (int f = 0; taken < 2 && f < 2 * frames_each; ++f) {
            const int before = config();
            const FrameOutput& out = run_frame(*m, input);
            if (before != c || config() != c || ++into < 4) continue;
            ASSERT_TRUE(out.presented);
            ASSERT_EQ(out.picture_width, expected[c].width);
            pictures[taken++].assign(out.picture, out.picture + frame_buffer_size);
        }
        ASSERT_EQ(taken, 2) << "the card did not reach this configuration";
        const int first_offset = m->memory.work_ram[0x301];
        const int a = split(pictures[0], expected[c].width, first_offset);
        const int b = split(pictures[1], expected[c].width, first_offset);
        std::printf("%s: split at %d and %d cycles, the console %d\n", expected[c].name, a, b, expected[c].split);
        EXPECT_EQ(std::max(a, b), expected[c].split);
        EXPECT_EQ(std::min(a, b), expected[c].split - 1);
    }
}

}  // namespace
