// The cards that measure the display controller's timing as a program on
// the console would, run headless: each figure they keep in work RAM
// against the one measured on real consoles.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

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

}  // namespace
