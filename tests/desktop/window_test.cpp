// The window's command handler and check marks, the About box position,
// the stylus mapping of both views and the file chooser's rules.
#include <gtest/gtest.h>

#include "host/input.h"
#include "host/window.h"
#include "machine/settings.h"
#include "platform/desktop/file_chooser.h"
#include "platform/desktop/view.h"

namespace {

int checked(int command) { return menu_item_state(bar_menu, unsigned(command)) == int(MF_CHECKED); }

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        landscape_mode.store(1);
        sound_on.store(1);
        frame_skip.store(2);
        app_instance = &marovane_resources;
        // The menu bar is data of the window system; no window is needed.
        main_window_proc(nullptr, WM_CREATE, 0, 0);
        ASSERT_NE(bar_menu, nullptr);
    }
    void TearDown() override {
        if (menu_bar) destroy_window(menu_bar);
        menu_bar = nullptr;
        bar_menu = nullptr;
    }
    void command(int id) { main_window_proc(nullptr, WM_COMMAND, WPARAM(id), 0); }
};

TEST_F(Commands, StartWithLandscapeOnAndOneInTwo) {
    EXPECT_TRUE(checked(IDM_VIDEO_LANDSCAPE));
    EXPECT_FALSE(checked(IDM_VIDEO_NORMAL));
    EXPECT_TRUE(checked(IDM_SOUND_ON));
    EXPECT_FALSE(checked(IDM_SOUND_OFF));
    EXPECT_FALSE(checked(IDM_FRAMES_1));
    EXPECT_TRUE(checked(IDM_FRAMES_2));
    EXPECT_FALSE(checked(IDM_FRAMES_4));
    EXPECT_FALSE(checked(IDM_FILE_LOAD_CART));
    EXPECT_EQ(menu_item_state(bar_menu, 12345), -1);
}

// Each command sets its setting and leaves exactly one mark in its group,
// whatever came before.
TEST_F(Commands, EachGroupKeepsOneMark) {
    struct Step { int command; int landscape, sound, skip; };
    const Step steps[] = {
        {IDM_VIDEO_NORMAL, 0, 1, 2},    {IDM_VIDEO_NORMAL, 0, 1, 2},  {IDM_VIDEO_LANDSCAPE, 1, 1, 2},
        {IDM_SOUND_OFF, 1, 0, 2},       {IDM_SOUND_ON, 1, 1, 2},      {IDM_FRAMES_4, 1, 1, 4},
        {IDM_FRAMES_1, 1, 1, 1},        {IDM_FRAMES_2, 1, 1, 2},      {IDM_VIDEO_NORMAL, 0, 1, 2},
        {IDM_SOUND_OFF, 0, 0, 2},       {IDM_FRAMES_1, 0, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        command(s.command);
        EXPECT_EQ(landscape_mode.load(), s.landscape);
        EXPECT_EQ(sound_on.load(), s.sound);
        EXPECT_EQ(frame_skip.load(), s.skip);
        EXPECT_EQ(checked(IDM_VIDEO_LANDSCAPE), s.landscape == 1);
        EXPECT_EQ(checked(IDM_VIDEO_NORMAL), s.landscape == 0);
        EXPECT_EQ(checked(IDM_SOUND_ON), s.sound == 1);
        EXPECT_EQ(checked(IDM_SOUND_OFF), s.sound == 0);
        EXPECT_EQ(checked(IDM_FRAMES_1), s.skip == 1);
        EXPECT_EQ(checked(IDM_FRAMES_2), s.skip == 2);
        EXPECT_EQ(checked(IDM_FRAMES_4), s.skip == 4);
    }
}

TEST_F(Commands, PenMessagesReachTheStylusZones) {
    landscape_mode.store(0);
    main_window_proc(nullptr, WM_LBUTTONDOWN, 1, make_point(120, 300));   // middle zone, portrait
    EXPECT_EQ(stylus_i.load(), 1);
    EXPECT_EQ(stylus_ii.load(), 1);
    main_window_proc(nullptr, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(stylus_i.load(), 0);
    EXPECT_EQ(stylus_ii.load(), 0);
}

TEST(AboutBox, CentredAndNeverNegative) {
    struct Case { int pw, ph, dw, dh, x, y; };
    const Case cases[] = {
        {640, 480, 300, 180, 170, 150},
        {641, 481, 300, 180, 170, 150},   // halves truncate
        {480, 640, 300, 180, 90, 230},
        {240, 320, 300, 180, 0, 70},      // wider than the window: left edge, not off it
        {200, 100, 300, 180, 0, 0},
        {301, 181, 300, 180, 0, 0},
    };
    for (const Case& c : cases) {
        int x = -1, y = -1;
        about_position(c.pw, c.ph, c.dw, c.dh, &x, &y);
        EXPECT_EQ(x, c.x) << c.pw << "x" << c.ph;
        EXPECT_EQ(y, c.y) << c.pw << "x" << c.ph;
    }
}

// Window pixels back to the handheld's 240 x 320 client: the landscape view
// shows display column vy, row 319 - vx.
TEST(StylusMapping, BothViews) {
    struct Case { int window_w, window_h, landscape, wx, wy, inside, cx, cy; };
    const Case cases[] = {
        {480, 640, 0, 0, 0, 1, 0, 0},
        {480, 640, 0, 479, 639, 1, 239, 319},
        {480, 640, 0, 241, 507, 1, 120, 253},
        {480, 700, 0, 10, 20, 0, 0, 0},        // above the centred view (it starts at y 30)
        {480, 700, 0, 10, 30, 1, 5, 0},
        {640, 480, 1, 0, 0, 1, 0, 319},
        {640, 480, 1, 639, 479, 1, 239, 0},
        {640, 480, 1, 639, 0, 1, 0, 0},        // top right: the landscape band's top-left
        {640, 480, 1, 100, 81, 1, 40, 269},
        {640, 480, 1, 640, 10, 0, 0, 0},
        {1000, 480, 1, 100, 10, 0, 0, 0},      // left of the centred 640-wide view
        {1000, 480, 1, 180, 10, 1, 5, 319},
        {960, 720, 1, 3, 3, 1, 1, 318},        // scale 3
    };
    for (const Case& c : cases) {
        ViewRect v = view_rect(c.window_w, c.window_h, c.landscape);
        int cx = -1, cy = -1;
        int inside = window_to_client(v, c.landscape, c.wx, c.wy, &cx, &cy);
        EXPECT_EQ(inside, c.inside) << c.window_w << "x" << c.window_h << " at " << c.wx << "," << c.wy;
        if (inside && c.inside) {
            EXPECT_EQ(cx, c.cx) << c.wx << "," << c.wy;
            EXPECT_EQ(cy, c.cy) << c.wx << "," << c.wy;
        }
    }
}

TEST(StylusMapping, ViewScalesByWholeMultiples) {
    EXPECT_EQ(view_rect(640, 480, 1).scale, 2);
    EXPECT_EQ(view_rect(959, 719, 1).scale, 2);
    EXPECT_EQ(view_rect(960, 720, 1).scale, 3);
    EXPECT_EQ(view_rect(100, 100, 0).scale, 1);
    ViewRect r = view_rect(1000, 700, 0);
    EXPECT_EQ(r.scale, 2);
    EXPECT_EQ(r.x, (1000 - 480) / 2);
    EXPECT_EQ(r.y, (700 - 640) / 2);
}

TEST(FileChooser, FilterDefaultExtensionAndCase) {
    const char filter[] = "Cart (*.pce)\0*.pce\0All\0*.a;*.b\0";
    EXPECT_EQ(filter_patterns(filter, 1), std::vector<std::string>{"*.pce"});
    EXPECT_EQ(filter_patterns(filter, 2), (std::vector<std::string>{"*.a", "*.b"}));
    EXPECT_TRUE(filter_patterns(filter, 3).empty());

    EXPECT_TRUE(matches_pattern("game.pce", "*.pce"));
    EXPECT_TRUE(matches_pattern("CART.PCE", "*.pce"));
    EXPECT_FALSE(matches_pattern("game.pce.txt", "*.pce"));
    EXPECT_FALSE(matches_pattern(".pce", "*.pce"));

    EXPECT_EQ(chosen_path("/cards", "CART", "pce"), "/cards/CART.pce");
    EXPECT_EQ(chosen_path("/cards", "CART.PCE", "pce"), "/cards/CART.PCE");
    EXPECT_EQ(chosen_path("/cards", "/other/x.bin", "pce"), "/other/x.bin");
    EXPECT_EQ(chosen_path("/cards/sub", "../y", "pce"), "/cards/y.pce");
}

}  // namespace
