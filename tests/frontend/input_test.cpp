/*
 * Checks three conversions between the front end and the machine: pad words into a frame's input,
 * a tap on the screen into buttons, and a handheld display into an upright picture. Each works on
 * plain values, so no machine or card is needed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/handheld_view.h"
#include "frontend/input.h"

namespace {

TEST(FrameInputFromPads, PadsQuitAndFrameSkipGoWhereTheMachineReadsThem) {
    // 0x802 and 0x188 need more than eight bits, so a pad word cut to a byte on the way would
    // show.
    const uint16_t pads[max_pads] = {0x94, 0x01, 0x802, 0x04, 0x188};
    const FrameInput in = frame_input(pads, true, 4);
    EXPECT_EQ(in.pad, 0x94);
    for (int p = 1; p < max_pads; ++p) EXPECT_EQ(in.other_pads[p - 1], pads[p]) << "pad " << p + 1;
    EXPECT_TRUE(in.quit);
    EXPECT_EQ(in.frame_skip, 4);
    const uint16_t none[max_pads] = {};
    const FrameInput idle = frame_input(none, false, 1);
    EXPECT_EQ(idle.pad, 0);
    EXPECT_FALSE(idle.quit);
    EXPECT_EQ(idle.frame_skip, 1);
}

struct TapCase {
    int landscape;
    int x, y;
    int stylus_i, stylus_ii;
};

TEST(Stylus, ZonesFollowTheOrientationAtTheTap) {
    // Columns 0 to 80 press I, 81 to 160 both and 161 to 240 II, with both ends included. The rows
    // just outside a zone, such as 252 and 321, press nothing.
    const TapCase cases[] = {
        // portrait: rows 253-320
        {0, 0, 253, 1, 0},   {0, 80, 320, 1, 0},  {0, 81, 253, 1, 1},  {0, 160, 300, 1, 1},
        {0, 161, 253, 0, 1}, {0, 240, 320, 0, 1}, {0, 100, 252, 0, 0}, {0, 100, 321, 0, 0},
        {0, 241, 300, 0, 0}, {0, 100, 20, 0, 0},
        // landscape: rows 0-40
        {1, 0, 0, 1, 0},     {1, 80, 40, 1, 0},   {1, 81, 0, 1, 1},    {1, 160, 40, 1, 1},
        {1, 161, 0, 0, 1},   {1, 240, 40, 0, 1},  {1, 100, 41, 0, 0},  {1, 241, 10, 0, 0},
        {1, 100, 300, 0, 0}, {1, 65535, 0, 0, 0},
    };
    for (const TapCase& c : cases) {
        const uint8_t buttons = stylus_buttons(c.x, c.y, c.landscape);
        EXPECT_EQ((buttons & 0x01) != 0, c.stylus_i != 0) << c.landscape << " (" << c.x << ", " << c.y << ")";
        EXPECT_EQ((buttons & 0x02) != 0, c.stylus_ii != 0) << c.landscape << " (" << c.x << ", " << c.y << ")";
    }
}

// The upright view of a landscape display: pixel (x, y) is display column
// y, row 319 - x; a portrait display is shown as it is.
TEST(UprightView, LandscapeTurnsBackAndPortraitCopies) {
    static uint16_t display[handheld_pixels], upright[handheld_pixels];
    // Since 7 is odd, a value comes round again only after 65536 pixels, so a pixel taken from a
    // neighbouring place shows.
    for (int i = 0; i < handheld_pixels; ++i) display[i] = uint16_t(i * 7);
    upright_view(display, 1, upright);
    // For example, upright pixel (5, 1) at index 325 comes from display row 314, column 1, index
    // 75361.
    for (int y : {0, 1, 100, 239})
        for (int x : {0, 5, 200, 319})
            EXPECT_EQ(upright[y * 320 + x], display[(319 - x) * 240 + y]) << x << ", " << y;
    upright_view(display, 0, upright);
    EXPECT_EQ(std::memcmp(upright, display, sizeof display), 0);
}

}  // namespace
