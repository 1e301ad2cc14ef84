// The sprites-per-line card run headless in each mode of the measured
// table: the sprites that show, counted in the picture, and the overflow
// interrupts the card counted, against the console's figures; and with
// the limit lifted, every sprite and no overflow.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "headless/runner.h"
#include "headless/session.h"
#include "machine/machine.h"
#include "video/present.h"

namespace {

constexpr int modes = 39;
constexpr int row_a = 45, row_b = 105;   // a line of each crowd
constexpr uint16_t sprite_colour = 0x1C0;

// The table's sprites shown and entries searched, in the card's order; the
// last mode is the card's own, 16 sprites where 16 fit.
struct Figure { int shown, searched; };
constexpr Figure console[modes] = {
    {16, 59}, {16, 61}, {16, 63}, {16, 64}, {14, 64}, {12, 64},                                  // 5.37 MHz, $x0
    {16, 59}, {16, 61}, {16, 63}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {14, 64},
    {12, 64},                                                                                    // 7.16 MHz, $x0
    {16, 58}, {16, 60}, {16, 62}, {16, 64}, {16, 64}, {15, 64}, {14, 64}, {13, 64}, {12, 64},
    {11, 64}, {10, 64},                                                                          // 7.16 MHz, $xA
    {16, 58}, {16, 60}, {16, 62}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64},
    {15, 64}, {14, 64},                                                                          // 10.74 MHz, $xA
    {16, 64},
};

struct Seen {
    int a = -1, b = -1;   // sprites shown on each line, -1 until the mode was seen steady
};

class SpriteLimitCard : public ::testing::Test {
protected:
    std::unique_ptr<Machine> ran;
    Seen seen[modes];

    // Runs of the sprites' colour along one row of the picture.
    static int runs(const FrameOutput& frame, int row) {
        const int left = (frame_pitch - frame.picture_width) / 2;
        const uint16_t* line = frame.picture + row * frame_pitch;
        int count = 0;
        for (int x = 0; x < frame.picture_width && left + x < frame_pitch; ++x)
            if (line[left + x] == sprite_colour && (x == 0 || line[left + x - 1] != sprite_colour)) ++count;
        return count;
    }
    static void look(void* context, const Machine& m, const FrameOutput& frame) {
        auto* self = static_cast<SpriteLimitCard*>(context);
        const int steady = m.memory.work_ram[0x440];
        if (!frame.presented || steady < 1 || steady > modes) return;
        self->seen[steady - 1] = {runs(frame, row_a), runs(frame, row_b)};
    }
    void run(bool limit) {
        const std::string path = std::string(MAROVANE_CARDS) + "/sprites_per_line.pce";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "card not built: " << path;
        ran = std::make_unique<Machine>();
        HeadlessOptions options;
        options.machine = ran.get();
        options.frames = 240;
        options.sound = 0;
        options.keep_display = false;
        options.sprite_limit = limit;
        options.frame_sink = look;
        options.frame_sink_context = this;
        const HeadlessResult result = headless_run(path, options);
        ASSERT_TRUE(result.started) << result.card_error;
        ASSERT_EQ(ran->memory.work_ram[0x441], 1) << "the card did not reach its last mode";
    }
    int overflows(int mode) const { return ran->memory.work_ram[0x400 + mode]; }
};

TEST_F(SpriteLimitCard, ShowsTheConsolesSpritesPerLineAndOverflows) {
    run(true);
    if (HasFatalFailure() || IsSkipped()) return;
    for (int n = 0; n < modes; ++n) {
        SCOPED_TRACE(testing::Message() << "mode " << n);
        EXPECT_EQ(seen[n].a, console[n].shown);
        EXPECT_EQ(seen[n].b, console[n].searched - 56);
        // Each of the crowd's 16 lines overflows, but where 16 fit.
        EXPECT_EQ(overflows(n), n < modes - 1 ? 16 : 0);
    }
}

TEST_F(SpriteLimitCard, WithoutTheLimitEverySpriteShowsAndNoneOverflows) {
    run(false);
    if (HasFatalFailure() || IsSkipped()) return;
    for (int n = 0; n < modes; ++n) {
        SCOPED_TRACE(testing::Message() << "mode " << n);
        EXPECT_EQ(seen[n].a, n < modes - 1 ? 20 : 16);
        EXPECT_EQ(seen[n].b, 8);
        EXPECT_EQ(overflows(n), 0);
    }
}

TEST(SpriteLimitOption, RunnerTakesNoSpriteLimit) {
    RunnerOptions o;
    std::string error;
    ASSERT_EQ(parse_runner_arguments({"card.pce", "--frames", "1"}, &o, &error), 1) << error;
    EXPECT_TRUE(o.session.sprite_limit);
    ASSERT_EQ(parse_runner_arguments({"card.pce", "--frames", "1", "--no-sprite-limit"}, &o, &error), 1) << error;
    EXPECT_FALSE(o.session.sprite_limit);
    EXPECT_EQ(parse_runner_arguments({"card.pce", "--no-sprite-limit=1"}, &o, &error), 0);
    EXPECT_NE(error.find("--no-sprite-limit"), std::string::npos) << error;
}

}  // namespace
