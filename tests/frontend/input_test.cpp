#include <gtest/gtest.h>

#include <set>

#include "frontend/input.h"
#include "frontend/settings.h"
#include "frontend/gx.h"
#include "frontend/keys_headless.h"
#include "frontend/keys.h"

namespace {

// A keyboard whose held keys the test chooses.
std::set<int> held_keys;
int16_t fake_key_state(int vk) { return held_keys.count(vk) ? key_held : int16_t(0); }
const KeyBackend fake_keys = {fake_key_state, nullptr};

class PollInput : public ::testing::Test {
protected:
    void SetUp() override {
        held_keys.clear();
        pen_up();
        quit_requested = 0;
        landscape_mode = 0;
        fetch_key_list();
        set_key_backend(&fake_keys);
    }
    void TearDown() override {
        set_key_backend(nullptr);
        quit_requested = 0;
        landscape_mode = 1;
        pen_up();
    }
};

struct KeyCase {
    const char* name;
    std::set<int> keys;
    int stylus_i, stylus_ii;
    uint32_t expected;
};

TEST_F(PollInput, KeysAndStylusGiveThePadByteAndQuit) {
    const int down = key_list.vk_down, up = key_list.vk_up;
    const int left = key_list.vk_left, right = key_list.vk_right;
    const KeyCase cases[] = {
        {"nothing", {}, 0, 0, 0x00},
        {"down", {down}, 0, 0, 0x40},
        {"up", {up}, 0, 0, 0x10},
        {"left", {left}, 0, 0, 0x80},
        {"right", {right}, 0, 0, 0x20},
        {"button I", {VK_APP3}, 0, 0, 0x01},
        {"button II", {VK_APP4}, 0, 0, 0x02},
        {"select", {VK_APP5}, 0, 0, 0x04},
        {"run", {VK_F23}, 0, 0, 0x08},
        {"quit alone", {VK_APP1}, 0, 0, quit_bit},
        {"stylus I", {}, 1, 0, 0x01},
        {"stylus II", {}, 0, 1, 0x02},
        {"button I with stylus II", {VK_APP3}, 0, 1, 0x03},
        {"quit with other keys", {VK_APP1, up, VK_APP4, VK_F23}, 1, 0, quit_bit | 0x1B},
        {"all pad keys", {down, up, left, right, VK_APP3, VK_APP4, VK_APP5, VK_F23}, 0, 0, 0xFF},
        {"unused buttons", {VK_APP2, VK_APP6}, 0, 0, 0x00},
    };
    for (const KeyCase& c : cases) {
        held_keys = c.keys;
        stylus_i = c.stylus_i;
        stylus_ii = c.stylus_ii;
        EXPECT_EQ(poll_input(), c.expected) << c.name;
    }
}

TEST_F(PollInput, OnlyTheTopByteOfTheKeyStateCounts) {
    static int16_t answer;
    const KeyBackend odd = {[](int vk) { return vk == VK_APP3 ? answer : int16_t(0); }, nullptr};
    set_key_backend(&odd);
    answer = 0x0001;   // "pressed since the last query" alone is not held
    EXPECT_EQ(poll_input(), 0u);
    answer = 0x0100;
    EXPECT_EQ(poll_input(), 0x01u);
}

TEST_F(PollInput, QuitRequestEndsTheRunLikeTheQuitKey) {
    quit_requested = 1;
    EXPECT_EQ(poll_input(), quit_bit);
}

// A display library whose two key lists differ in every code.
class TwoListsGx : public GxBackend {
public:
    int open_display(void*) override { return 1; }
    void close_display() override {}
    GXDisplayProperties properties() override { return {}; }
    GXKeyList default_keys(int options) override {
        GXKeyList k{};
        int16_t base = options == GX_LANDSCAPEKEYS ? 0x50 : 0x60;
        k.vkUp = base;
        k.vkDown = int16_t(base + 1);
        k.vkLeft = int16_t(base + 2);
        k.vkRight = int16_t(base + 3);
        return k;
    }
    uint16_t* begin_draw() override { return nullptr; }
    void end_draw() override {}
};

TEST(FetchKeyList, TakesTheListOfTheOrientationInForce) {
    TwoListsGx gx;
    gx_set_backend(&gx);
    for (int landscape : {1, 0}) {
        landscape_mode = landscape;
        EXPECT_EQ(fetch_key_list(), 1);
        int16_t base = landscape ? 0x50 : 0x60;
        EXPECT_EQ(key_list.vk_up.load(), base) << landscape;
        EXPECT_EQ(key_list.vk_down.load(), base + 1) << landscape;
        EXPECT_EQ(key_list.vk_left.load(), base + 2) << landscape;
        EXPECT_EQ(key_list.vk_right.load(), base + 3) << landscape;
    }
    // poll_input asks for the fetched codes, not the arrows.
    held_keys = {0x61, 0x63};
    set_key_backend(&fake_keys);
    EXPECT_EQ(poll_input(), 0x60u);
    set_key_backend(nullptr);
    landscape_mode = 1;
    gx_set_backend(nullptr);
    fetch_key_list();
}

struct TapCase {
    int landscape;
    uint16_t x, y;
    int stylus_i, stylus_ii;
};

TEST(Stylus, ZonesFollowTheOrientationAtTheTap) {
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
        landscape_mode = c.landscape;
        pen_up();
        pen_down(c.x, c.y);
        EXPECT_EQ(stylus_i.load(), c.stylus_i) << c.landscape << " (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(stylus_ii.load(), c.stylus_ii) << c.landscape << " (" << c.x << ", " << c.y << ")";
    }
    landscape_mode = 1;
}

TEST(Stylus, PressHoldsUntilPenUpWherever) {
    landscape_mode = 0;
    pen_up();
    pen_down(120, 300);
    pen_down(10, 10);   // outside every zone: changes nothing
    EXPECT_EQ(stylus_i.load(), 1);
    EXPECT_EQ(stylus_ii.load(), 1);
    pen_up();
    EXPECT_EQ(stylus_i.load(), 0);
    EXPECT_EQ(stylus_ii.load(), 0);
    landscape_mode = 1;
}

TEST(HeadlessKeys, ScriptHoldsEachPressUntilTheNextAndQuitsFromItsFrame) {
    landscape_mode = 1;
    fetch_key_list();
    pen_up();
    quit_requested = 0;
    set_key_backend(&headless_key_backend);
    headless_keys_script({{5, 0x00}, {2, 0x21}, {4, 0x94}}, 6);
    const uint32_t expected[] = {0, 0, 0x21, 0x21, 0x94, 0, quit_bit, quit_bit};
    for (size_t frame = 0; frame < std::size(expected); ++frame)
        EXPECT_EQ(poll_input(), expected[frame]) << "frame " << frame;
    EXPECT_EQ(headless_keys_frames_sampled(), 8);
    set_key_backend(nullptr);
}

}  // namespace
