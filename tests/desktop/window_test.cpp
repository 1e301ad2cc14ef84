// The window's commands and check marks, the settings file, the key
// bindings and turbo, the About box position, the views' geometry and the
// file chooser's rules.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "desktop/bindings.h"
#include "desktop/config.h"
#include "frontend/input.h"
#include "desktop/machine_actions.h"
#include "desktop/window.h"
#include "desktop/file_chooser.h"
#include "desktop/picture.h"
#include "desktop/view.h"

namespace fs = std::filesystem;

namespace {

// Checks the window's commands, settings file, key bindings, turbo, picture geometry and file
// chooser by calling their functions directly, mostly over tables of input and expected result.
// The command tests share one process-wide state: window_command changes it, while menu_checked,
// window_config and window_settings read it back, so this fixture puts the default Config in place
// around each test. Key names need SDL started, which the Keys fixture does; SettingsFile builds
// on that and adds a scratch folder. Settings then travel from a Config to text or a file and back
// into a second Config, which is compared with the first.
class Commands : public ::testing::Test {
protected:
    // The defaults go in before the test as well as after it, so a test here neither depends on
    // what ran earlier in the process nor leaves its choices to later ones.
    void SetUp() override { apply_config(Config()); }
    void TearDown() override { apply_config(Config()); }
};

TEST_F(Commands, FirstRunIsTheConsoleViewDrawingEveryFrame) {
    EXPECT_EQ(menu_checked(IDM_VIDEO_CONSOLE), 1);
    EXPECT_EQ(menu_checked(IDM_VIDEO_LANDSCAPE), 0);
    EXPECT_EQ(menu_checked(IDM_VIDEO_NORMAL), 0);
    EXPECT_EQ(menu_checked(IDM_SOUND_ON), 1);
    EXPECT_EQ(menu_checked(IDM_SOUND_OFF), 0);
    EXPECT_EQ(menu_checked(IDM_FRAMES_1), 1);
    EXPECT_EQ(menu_checked(IDM_FRAMES_2), 0);
    // The scale items have consecutive ids, the first for scale 1, so the one marked here is scale
    // 2, the default.
    EXPECT_EQ(menu_checked(IDM_VIDEO_SCALE_1 + 1), 1);
    // menu_checked has three answers: 1 for a marked item, 0 for an item without a mark, as this
    // one, and -1 for an id that no menu has, as the 12345 below.
    EXPECT_EQ(menu_checked(IDM_FILE_LOAD_CART), 0);
    EXPECT_EQ(menu_checked(12345), -1);
    EXPECT_EQ(window_settings().frame_skip.load(), 1);
    EXPECT_EQ(window_settings().landscape.load(), 1);   // the console view leaves the display memory in landscape
}

// Each command sets its setting, the one the settings file keeps, and
// leaves exactly one mark in its group, whatever came before.
TEST_F(Commands, EachGroupKeepsOneMark) {
    // A row holds a command and the whole state expected after it, not just the setting it
    // changes. The rows build on each other: once IDM_FRAMES_2 has run, skip stays 2 down to the
    // last row, which shows that view, sound and turbo commands leave it alone. A new row must
    // therefore repeat what the rows above it left.
    struct Step { int command; int view, landscape, sound, skip, turbo_i; };
    // The first command comes twice because choosing a marked item again must keep its mark, not
    // turn it over. The console view expects landscape 1 just as the landscape view does, so
    // landscape alone cannot tell the two apart and the view is checked as well.
    const Step steps[] = {
        {IDM_VIDEO_NORMAL, view_normal, 0, 1, 1, 0},      {IDM_VIDEO_NORMAL, view_normal, 0, 1, 1, 0},
        {IDM_VIDEO_LANDSCAPE, view_landscape, 1, 1, 1, 0}, {IDM_SOUND_OFF, view_landscape, 1, 0, 1, 0},
        {IDM_SOUND_ON, view_landscape, 1, 1, 1, 0},       {IDM_FRAMES_4, view_landscape, 1, 1, 4, 0},
        {IDM_FRAMES_2, view_landscape, 1, 1, 2, 0},       {IDM_VIDEO_CONSOLE, view_console, 1, 1, 2, 0},
        {IDM_TURBO_I_OFF + 2, view_console, 1, 1, 2, 2},  {IDM_TURBO_I_OFF + 1, view_console, 1, 1, 2, 1},
        {IDM_VIDEO_NORMAL, view_normal, 0, 1, 2, 1},      {IDM_SOUND_OFF, view_normal, 0, 0, 2, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        window_command(s.command);
        // window_settings holds the atomics that a run takes its settings from, and window_config
        // the values the settings file keeps. One command has to change both, or a run and the
        // next start of the program would disagree.
        EXPECT_EQ(window_settings().landscape.load(), s.landscape);
        EXPECT_EQ(window_settings().sound.load(), s.sound);
        EXPECT_EQ(window_settings().frame_skip.load(), s.skip);
        const Config& c = window_config();
        EXPECT_EQ(c.view, s.view);
        EXPECT_EQ(c.sound, s.sound);
        EXPECT_EQ(c.frame_skip, s.skip);
        EXPECT_EQ(c.turbo_i, s.turbo_i);
        EXPECT_EQ(menu_checked(IDM_VIDEO_LANDSCAPE), s.view == view_landscape);
        EXPECT_EQ(menu_checked(IDM_VIDEO_NORMAL), s.view == view_normal);
        EXPECT_EQ(menu_checked(IDM_VIDEO_CONSOLE), s.view == view_console);
        EXPECT_EQ(menu_checked(IDM_SOUND_ON), s.sound == 1);
        EXPECT_EQ(menu_checked(IDM_SOUND_OFF), s.sound == 0);
        EXPECT_EQ(menu_checked(IDM_FRAMES_1), s.skip == 1);
        EXPECT_EQ(menu_checked(IDM_FRAMES_2), s.skip == 2);
        EXPECT_EQ(menu_checked(IDM_FRAMES_4), s.skip == 4);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(menu_checked(IDM_TURBO_I_OFF + r), s.turbo_i == r);
    }
}

// The picture's and the speeds' choices: one mark in each group, the crop
// of the sides a toggle, and the settings file's values behind them.
TEST_F(Commands, PictureAndSpeedChoicesKeepOneMark) {
    // A group is count consecutive ids from first on, one for each choice.
    struct Group { int first, count; };
    const Group groups[] = {{IDM_VIDEO_ASPECT_TV, 2}, {IDM_VIDEO_SCALING_INTEGER, 2}, {IDM_VIDEO_CROP_LINES_0, 3},
                            {IDM_VIDEO_SCANLINES_OFF, 4}, {IDM_STATE_FAST_FORWARD_2, 4}, {IDM_STATE_REWIND_SPEED_1, 3}};
    // The choices are made from the last to the first, so each group ends on its first item and
    // the values checked after the loop are known: fast forward 2, rewind speed 1 and a picture
    // without crop or scanlines.
    for (const Group& g : groups)
        for (int chosen = g.count - 1; chosen >= 0; --chosen) {
            SCOPED_TRACE(g.first + chosen);
            window_command(g.first + chosen);
            for (int i = 0; i < g.count; ++i) EXPECT_EQ(menu_checked(g.first + i), i == chosen);
        }
    const Config& c = window_config();   // each group's first choice, the last made
    EXPECT_TRUE(c.picture == (PictureOptions{aspect_tv, scaling_integer, 0, 0, 0}));
    EXPECT_EQ(c.fast_forward, 2);
    EXPECT_EQ(c.rewind_speed, 1);
    // An item stands for a value, not for its index: the third crop item gives 16 lines and the
    // fourth scanline item 75. The reference c, taken before these commands, is read again after
    // them, so window_config has to return the live Config and not a copy.
    window_command(IDM_VIDEO_CROP_LINES_0 + 2);
    window_command(IDM_VIDEO_SCANLINES_OFF + 3);
    window_command(IDM_VIDEO_CROP_SIDES);
    EXPECT_TRUE(c.picture == (PictureOptions{aspect_tv, scaling_integer, 16, 1, 75}));
    EXPECT_EQ(menu_checked(IDM_VIDEO_CROP_SIDES), 1);
    // Unlike the items of the groups above, this one turns its setting over, so the same command
    // that set the crop takes it away again.
    window_command(IDM_VIDEO_CROP_SIDES);
    EXPECT_EQ(menu_checked(IDM_VIDEO_CROP_SIDES), 0);
    EXPECT_EQ(c.picture.crop_sides, 0);
}

// Sprite limit: as the console by default, or none; the runs take it, and
// the settings file keeps it.
TEST_F(Commands, SpriteLimitIsTheConsolesOrNone) {
    EXPECT_EQ(menu_checked(IDM_VIDEO_SPRITE_LIMIT), 1);
    EXPECT_EQ(menu_checked(IDM_VIDEO_SPRITE_LIMIT + 1), 0);
    EXPECT_EQ(window_settings().sprite_limit.load(), 1);
    // The item's offset and the setting run opposite ways: offset 0 is the console's limit, stored
    // as 1, and offset 1 is no limit, stored as 0. Choosing offset 1 twice shows that the second
    // time does not switch back.
    for (int k : {1, 1, 0}) {
        SCOPED_TRACE(k);
        window_command(IDM_VIDEO_SPRITE_LIMIT + k);
        EXPECT_EQ(menu_checked(IDM_VIDEO_SPRITE_LIMIT), k == 0);
        EXPECT_EQ(menu_checked(IDM_VIDEO_SPRITE_LIMIT + 1), k == 1);
        EXPECT_EQ(window_config().sprite_limit, k == 0);
        EXPECT_EQ(window_settings().sprite_limit.load(), k == 0);
    }
    // The loop ended on the default, which a file that lost the setting would give back too. No
    // limit is chosen again so that the text has something to prove.
    window_command(IDM_VIDEO_SPRITE_LIMIT + 1);
    const std::string text = format_config(window_config());
    EXPECT_NE(text.find("sprite_limit = none"), std::string::npos) << text;
    // A fresh Config has the limit at 1, so the 0 expected after parsing can come only from the
    // text.
    Config back;
    parse_config(text, &back, nullptr);
    EXPECT_EQ(back.sprite_limit, 0);
    apply_config(back);
    EXPECT_EQ(window_settings().sprite_limit.load(), 0);
    EXPECT_EQ(menu_checked(IDM_VIDEO_SPRITE_LIMIT + 1), 1);
}

// Without a run the State menu's machine commands are greyed and do
// nothing; Rewind is a setting, on by default, that its item turns over,
// and Run ahead one of three, off by default.
TEST_F(Commands, StateCommandsWaitForARunAndRewindAndRunAheadAreSettings) {
    // One id or more from each kind of command that acts on a running machine; the offsets 9 and 4
    // reach the tenth save slot and the fifth load slot, so the slot menus are tried beyond their
    // first items.
    const int machine_ids[] = {IDM_STATE_SAVE, IDM_STATE_LOAD, IDM_STATE_PAUSE, IDM_STATE_ADVANCE, IDM_STATE_RESET,
                               IDM_STATE_SLOT_1, IDM_STATE_SAVE_SLOT_1 + 9, IDM_STATE_LOAD_SLOT_1 + 4};
    for (int id : machine_ids) {
        SCOPED_TRACE(id);
        EXPECT_GE(menu_checked(id), 0) << "a menu has it";
        EXPECT_FALSE(menu_enabled(id));
        // Sent although the item is greyed, since a shortcut could send the command without the
        // menu. With no run it must do nothing: afterwards Pause has no mark and slot 1 is still
        // the current one.
        window_command(id);
    }
    EXPECT_EQ(menu_checked(IDM_STATE_PAUSE), 0);
    EXPECT_EQ(menu_checked(IDM_STATE_SLOT_1), 1) << "slot 1 is the first current slot";
    // There are ten slots, offsets 0 to 9, so offset 10 must belong to no menu.
    EXPECT_EQ(menu_checked(IDM_STATE_SLOT_1 + 10), -1);
    EXPECT_TRUE(menu_enabled(IDM_STATE_REWIND));
    EXPECT_EQ(menu_checked(IDM_STATE_REWIND), 1);
    window_command(IDM_STATE_REWIND);
    EXPECT_EQ(menu_checked(IDM_STATE_REWIND), 0);
    EXPECT_EQ(window_config().rewind, 0);
    window_command(IDM_STATE_REWIND);
    EXPECT_EQ(window_config().rewind, 1);
    EXPECT_EQ(menu_checked(IDM_STATE_RUN_AHEAD_OFF), 1);
    EXPECT_EQ(run_ahead_setting(), 0);
    // Counting down ends on off, the default, and makes the first command a real change, since off
    // is what the test starts from.
    for (int k : {2, 1, 0}) {
        SCOPED_TRACE(k);
        window_command(IDM_STATE_RUN_AHEAD_OFF + k);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(menu_checked(IDM_STATE_RUN_AHEAD_OFF + r), r == k);
        EXPECT_TRUE(menu_enabled(IDM_STATE_RUN_AHEAD_OFF + k));
        EXPECT_EQ(window_config().run_ahead, k);
        EXPECT_EQ(run_ahead_setting(), k);
    }
    EXPECT_EQ(menu_checked(IDM_STATE_RUN_AHEAD_OFF + 3), -1);
}

// Every menu command has an id of its own: two that share one do each
// other's work. The ranges are those window.h gives each group.
TEST(MenuIds, NoTwoCommandsShareAnId) {
    // The ids from first up to, but not including, first + count.
    struct Range { const char* name; int first, count; };
    // Only ids listed here are compared, so a new command or a longer group needs its row changed
    // or added, or a clash goes unseen. The scanline row takes its count from scanline_choices,
    // plus one for the Off item, and so follows that table by itself.
    const Range ranges[] = {
        {"exit", IDM_FILE_EXIT, 1}, {"about", IDM_HELP_ABOUT, 1}, {"load", IDM_FILE_LOAD_CART, 1},
        {"landscape", IDM_VIDEO_LANDSCAPE, 1}, {"normal", IDM_VIDEO_NORMAL, 1}, {"console", IDM_VIDEO_CONSOLE, 1},
        {"sound on", IDM_SOUND_ON, 1}, {"sound off", IDM_SOUND_OFF, 1}, {"frames 1", IDM_FRAMES_1, 1},
        {"frames 2", IDM_FRAMES_2, 1}, {"frames 4", IDM_FRAMES_4, 1}, {"scale", IDM_VIDEO_SCALE_1, 6},
        {"fullscreen", IDM_VIDEO_FULLSCREEN, 1}, {"fps", IDM_VIDEO_FPS, 1}, {"controls", IDM_INPUT_CONTROLS, 1},
        {"turbo I", IDM_TURBO_I_OFF, 3}, {"turbo II", IDM_TURBO_II_OFF, 3}, {"multitap", IDM_INPUT_MULTITAP, 1},
        {"confirm", IDM_INPUT_CONFIRM_QUIT, 1}, {"ports", IDM_PORT_FIRST, 5 * 4}, {"pce", IDM_CONSOLE_PCE, 1},
        {"tg16", IDM_CONSOLE_TG16, 1}, {"card bits", IDM_CARD_BITS_AUTO, 3}, {"mouse scale", IDM_MOUSE_SCALE_1, 4},
        {"for this card", IDM_FOR_THIS_CARD, 1}, {"grab", IDM_GRAB_MOUSE, 1}, {"recent", IDM_FILE_RECENT_1, max_recent},
        {"recent clear", IDM_FILE_RECENT_CLEAR, 1}, {"save", IDM_STATE_SAVE, 1}, {"load state", IDM_STATE_LOAD, 1},
        {"slot", IDM_STATE_SLOT_1, 10}, {"save slot", IDM_STATE_SAVE_SLOT_1, 10},
        {"load slot", IDM_STATE_LOAD_SLOT_1, 10}, {"rewind", IDM_STATE_REWIND, 1}, {"pause", IDM_STATE_PAUSE, 1},
        {"advance", IDM_STATE_ADVANCE, 1}, {"reset", IDM_STATE_RESET, 1}, {"run ahead", IDM_STATE_RUN_AHEAD_OFF, 3},
        {"pause in menus", IDM_STATE_PAUSE_IN_MENUS, 1}, {"fast forward", IDM_STATE_FAST_FORWARD_2, 4},
        {"rewind speed", IDM_STATE_REWIND_SPEED_1, 3}, {"aspect 4:3", IDM_VIDEO_ASPECT_TV, 1},
        {"aspect square", IDM_VIDEO_ASPECT_SQUARE, 1}, {"integer", IDM_VIDEO_SCALING_INTEGER, 1},
        {"sharp", IDM_VIDEO_SCALING_SHARP, 1}, {"crop lines", IDM_VIDEO_CROP_LINES_0, 3},
        {"crop sides", IDM_VIDEO_CROP_SIDES, 1},
        {"scanlines", IDM_VIDEO_SCANLINES_OFF, int(std::size(scanline_choices)) + 1},
        {"sprite limit", IDM_VIDEO_SPRITE_LIMIT, 2},
        {"library", IDM_FILE_LIBRARY, 1}, {"record", IDM_FILE_RECORD, 1}, {"cheats", IDM_STATE_CHEATS, 1},
    };
    for (const Range& a : ranges) {
        for (const Range& b : ranges) {
            // A range overlaps itself, so it is skipped by its address, not by its name or first
            // id; two rows that wrongly share an id are thus still compared.
            if (&a == &b) continue;
            // Two ranges are apart when one ends at or before the start of the other. With first
            // 10 and count 3 a range holds 10, 11 and 12, and its neighbour may begin at 13.
            EXPECT_TRUE(a.first + a.count <= b.first || b.first + b.count <= a.first) << a.name << " and " << b.name;
        }
    }
}

TEST(AboutBox, CentredAndNeverNegative) {
    // Window size, box size and the expected corner. Each coordinate is half the difference, but
    // at least 0: 641 - 300 = 341 gives 170, and 240 - 300 = -60 gives 0, which keeps the box's
    // top left corner inside the window.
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
        // Starting from -1, a value about_position never gives in this table, makes an output it
        // failed to set show up as a mismatch.
        int x = -1, y = -1;
        about_position(c.pw, c.ph, c.dw, c.dh, &x, &y);
        EXPECT_EQ(x, c.x) << c.pw << "x" << c.ph;
        EXPECT_EQ(y, c.y) << c.pw << "x" << c.ph;
    }
}

// Window pixels back to the handheld's 240 x 320 client: the landscape view
// shows display column vy, row 319 - vx.
TEST(Views, StylusMappingOfBothHandheldViews) {
    // Window size, view, a point in the window, whether it lies in the view, and the client point
    // it maps to. At scale 2 in landscape, the window's 100, 81 is view column 50, row 40; the row
    // becomes cx = 40 and the column cy = 319 - 50 = 269.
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
        // The same rectangle that places the view on the screen is used to map the point back, so
        // the bars of a larger window are taken off before the division by the scale. In a 1000
        // wide window the 640 wide view starts at 180, and a tap at 180 is view column 0.
        ViewRect v = view_rect(c.window_w, c.window_h, c.landscape);
        int cx = -1, cy = -1;
        int inside = window_to_client(v, c.landscape, c.wx, c.wy, &cx, &cy);
        EXPECT_EQ(inside, c.inside) << c.window_w << "x" << c.window_h << " at " << c.wx << "," << c.wy;
        // The client point means something only for a tap inside the view, so it is not compared
        // for one outside; a wrong inside flag has already failed above.
        if (inside && c.inside) {
            EXPECT_EQ(cx, c.cx) << c.wx << "," << c.wy;
            EXPECT_EQ(cy, c.cy) << c.wx << "," << c.wy;
        }
    }
}

// Whole multiples, centred with black bars: the handheld's views and the
// console's 4:3 picture, in a window and on a full screen.
TEST(Views, WholeMultiplesCentred) {
    struct Case { int w, h, kind, lines, scale, x, y, width, height; };   // kind 0 portrait, 1 landscape, 2 console
    // The scale is the largest whole one that fits, but at least 1, so 959 x 719 stays at 2 and a
    // 100 x 100 window gets an origin of -70, -110, cutting the view off evenly. The console's
    // width is 4:3 of its height, rounded: 224 lines at 4 are 896 high and 1194.67, so 1195, wide.
    const Case cases[] = {
        {640, 480, 1, 0, 2, 0, 0, 640, 480},
        {959, 719, 1, 0, 2, 159, 119, 640, 480},
        {960, 720, 1, 0, 3, 0, 0, 960, 720},
        {100, 100, 0, 0, 1, -70, -110, 240, 320},
        {1000, 700, 0, 0, 2, 260, 30, 480, 640},
        {640, 480, 2, 240, 2, 0, 0, 640, 480},
        {640, 480, 2, 224, 2, 21, 16, 597, 448},
        {1920, 1080, 2, 240, 4, 320, 60, 1280, 960},   // full screen: bars at both sides
        {1920, 1080, 2, 224, 4, 362, 92, 1195, 896},
        {320, 240, 2, 240, 1, 0, 0, 320, 240},
    };
    for (const Case& c : cases) {
        ViewRect r = view_rect(c.w, c.h, c.kind);
        // view_rect knows the two handheld views only, so for the console its result is replaced
        // by that of picture_layout, with ky, the rows drawn for each line, standing as the scale.
        if (c.kind == 2) {
            PictureLayout l = picture_layout(c.w, c.h, 256, c.lines, PictureOptions());
            r = ViewRect{l.x, l.y, l.w, l.h, l.ky};
        }
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " kind " + std::to_string(c.kind));
        EXPECT_EQ(r.scale, c.scale);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
    }
}

// The console's picture as the player likes it: square pixels, lines and
// side columns cropped, and the sharp fill's whole-multiple step before its
// one smooth step.
TEST(Views, PictureShapesCropsAndSharpFill) {
    struct Case {
        int w, h, width, lines, aspect, scaling, crop_lines, crop_sides;
        PictureLayout want;   // src x, y, w, h; x, y, w, h; kx, ky; smooth
    };
    const int tv = aspect_tv, square = aspect_square, whole = scaling_integer, sharp = scaling_sharp;
    // Cropping cuts a share off the full picture and does not stretch the rest to 4:3 again. With
    // 16 lines gone at top and bottom, 640 x 480 becomes 640 x 416; with 8 columns gone at each
    // side, the width is 640 x 240 / 256 = 600. With square pixels, 512 columns fit a 640 wide
    // window only once, so the lines are not doubled either.
    const Case cases[] = {
        {640, 480, 256, 240, square, whole, 0, 0, {0, 0, 256, 240, 64, 0, 512, 480, 2, 2, false}},
        {640, 480, 512, 240, square, whole, 0, 0, {0, 0, 512, 240, 64, 120, 512, 240, 1, 1, false}},
        {640, 416, 256, 240, tv, whole, 16, 0, {0, 16, 256, 208, 0, 0, 640, 416, 2, 2, false}},
        {600, 480, 256, 240, tv, whole, 0, 1, {8, 0, 240, 240, 0, 0, 600, 480, 2, 2, false}},
        {640, 480, 256, 224, tv, whole, 8, 1, {8, 8, 240, 208, 40, 32, 560, 416, 2, 2, false}},
        // The fill: 700 x 560 holds the 4:3 picture 700 wide, 525 high,
        // made 512 x 480 by repeating pixels first.
        {700, 560, 256, 240, tv, sharp, 0, 0, {0, 0, 256, 240, 0, 17, 700, 525, 2, 2, true}},
        {1280, 1024, 256, 240, square, sharp, 0, 0, {0, 0, 256, 240, 94, 0, 1092, 1024, 4, 4, true}},
        {640, 480, 256, 240, tv, sharp, 0, 0, {0, 0, 256, 240, 0, 0, 640, 480, 2, 2, true}},
        {512, 480, 256, 240, square, sharp, 0, 0, {0, 0, 256, 240, 0, 0, 512, 480, 2, 2, false}},
        {200, 150, 256, 240, square, sharp, 0, 0, {0, 0, 256, 240, 20, 0, 160, 150, 1, 1, true}},
        // Too small a window: one line a line, centred off its edges.
        {100, 100, 256, 240, tv, whole, 0, 0, {0, 0, 256, 240, -110, -70, 320, 240, 1, 1, false}},
    };
    for (const Case& c : cases) {
        PictureOptions o;
        o.aspect = c.aspect;
        o.scaling = c.scaling;
        o.crop_lines = c.crop_lines;
        o.crop_sides = c.crop_sides;
        PictureLayout l = picture_layout(c.w, c.h, c.width, c.lines, o);
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " of " + std::to_string(c.width) + "x" +
                     std::to_string(c.lines));
        const PictureLayout& e = c.want;
        EXPECT_EQ(std::vector<int>({l.src_x, l.src_y, l.src_w, l.src_h}),
                  std::vector<int>({e.src_x, e.src_y, e.src_w, e.src_h}));
        EXPECT_EQ(std::vector<int>({l.x, l.y, l.w, l.h, l.kx, l.ky}), std::vector<int>({e.x, e.y, e.w, e.h, e.kx, e.ky}));
        EXPECT_EQ(l.smooth, e.smooth);
        // Scanlines need at least two rows a line and the same number for each line.
        // Whole-multiple scaling gives the second by itself; of the sharp rows here, only those in
        // a 480 high window do, where 240 lines take exactly two rows each. The test on c.h
        // therefore holds for this table, and a new sharp row may need another condition.
        EXPECT_EQ(scanlines_fit(l), l.ky >= 2 && (c.scaling == scaling_integer || c.h == 480));
    }
    // The window is the usual 256 x 240 picture's at the scale.
    int w = 0, h = 0;
    PictureOptions o;
    picture_window_size(o, 3, &w, &h);
    // Width and height are packed into one number so that one comparison checks both; this is
    // unambiguous as long as the height stays under 1000.
    EXPECT_EQ(w * 1000 + h, 960 * 1000 + 720);
    o.aspect = aspect_square;
    o.crop_lines = 8;
    o.crop_sides = 1;
    picture_window_size(o, 2, &w, &h);
    // The crop counts at both edges: (256 - 2 x 8) x 2 = 480 wide and (240 - 2 x 8) x 2 = 448
    // high.
    EXPECT_EQ(w * 1000 + h, 480 * 1000 + 448);
    // Scanlines darken the second row of each pair, none at one row a line.
    EXPECT_FALSE(scanline_row(0, 1));
    EXPECT_FALSE(scanline_row(0, 3));
    EXPECT_TRUE(scanline_row(1, 2));
    EXPECT_FALSE(scanline_row(2, 4));
    EXPECT_TRUE(scanline_row(3, 4));
}

TEST(FileChooser, FilterDefaultExtensionAndCase) {
    // Pairs of a label and its patterns, each ended by a NUL. The literal's own closing NUL
    // follows the last one and makes the empty string that ends the list, so the explicit \0 at
    // the end is needed.
    const char filter[] = "Cart (*.pce)\0*.pce\0All\0*.a;*.b\0";
    EXPECT_EQ(filter_patterns(filter, 1), std::vector<std::string>{"*.pce"});
    EXPECT_EQ(filter_patterns(filter, 2), (std::vector<std::string>{"*.a", "*.b"}));
    // Filters are counted from 1, so 3 is past the two given here and yields no patterns instead
    // of reading beyond the list.
    EXPECT_TRUE(filter_patterns(filter, 3).empty());

    EXPECT_TRUE(matches_pattern("game.pce", "*.pce"));
    EXPECT_TRUE(matches_pattern("CART.PCE", "*.pce"));
    EXPECT_FALSE(matches_pattern("game.pce.txt", "*.pce"));
    // The star has to stand for at least one character, so a name that is nothing but the
    // extension does not match.
    EXPECT_FALSE(matches_pattern(".pce", "*.pce"));

    // The extension is added only to a name that has none. An absolute name replaces the folder,
    // and a relative one is joined to it and tidied, so sub/../y ends up beside sub.
    EXPECT_EQ(chosen_path("/cards", "CART", "pce"), "/cards/CART.pce");
    EXPECT_EQ(chosen_path("/cards", "CART.PCE", "pce"), "/cards/CART.PCE");
    EXPECT_EQ(chosen_path("/cards", "/other/x.bin", "pce"), "/other/x.bin");
    EXPECT_EQ(chosen_path("/cards/sub", "../y", "pce"), "/cards/y.pce");
}

TEST(Screenshot, NameIsTheCardsAndTheDate) {
    // The name carries local time, so the zone is fixed first; tzset makes the C library take up
    // the new TZ. Without this the expected hour would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(screenshot_file_name("/cards/Space Game.pce", 1766491200), "Space Game-20251223-120000.png");
    // A path that leaves no usable card name falls back to "card", so the file name never begins
    // with dots.
    EXPECT_EQ(screenshot_file_name("..", 0), "card-19700101-000000.png");
}

// Key names need SDL's tables, not a window.
class Keys : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(0), 0); }
    void TearDown() override { SDL_Quit(); }
};

TEST_F(Keys, DefaultsAsTheProgramHadThem) {
    Bindings b = default_bindings();
    // Each chord makes a round trip: text to key, key to action, and key back to the same text.
    // The spelling here must therefore be the one chord_name writes, not just one that parse_chord
    // accepts.
    struct Case { const char* chord; int action; };
    const Case cases[] = {
        {"Up", act_up},           {"X", act_i},              {"Z", act_ii},
        {"Right Shift", act_select}, {"Return", act_run},    {"Keypad Enter", act_run},
        {"Escape", act_quit},     {"Tab", act_fast_forward}, {"A", act_turbo_i},
        {"S", act_turbo_ii},      {"F5", act_save_state},    {"F7", act_load_state},
        {"F6", act_slot_down},    {"F8", act_slot_up},       {"Shift+1", act_save_slot_1},
        {"Shift+0", act_save_slot_1 + 9}, {"1", act_load_slot_1}, {"0", act_load_slot_1 + 9},
        {"Backspace", act_rewind}, {"P", act_pause},         {"Pause", act_pause},
        {".", act_frame_advance}, {"Ctrl+R", act_reset},     {"F10", act_menu_bar},
        {"F11", act_fullscreen},  {"Alt+Return", act_fullscreen}, {"F12", act_screenshot},
        {"Alt+/", act_about},     {"Alt+F4", act_exit},     {"C", act_iii},
        {"V", act_iv},            {"B", act_v},              {"N", act_vi},
        {"Shift+F12", act_record}, {"Ctrl+L", act_library}, {"Ctrl+G", act_grab_mouse},
        {"F9", act_debug_break},
    };
    for (const Case& c : cases) {
        KeyChord k;
        ASSERT_TRUE(parse_chord(c.chord, &k)) << c.chord;
        EXPECT_EQ(action_for_key(b, k), c.action) << c.chord;
        EXPECT_EQ(chord_name(k), c.chord);
    }
    // Held keys answer with modifiers down; pressed ones need theirs.
    KeyChord shift_x{SDLK_x, mod_shift}, r{SDLK_r, 0}, f4{SDLK_F4, 0};
    // Right Shift is Select by default, so X pressed while Select is down arrives with the shift
    // modifier and must still count as I.
    EXPECT_EQ(action_for_key(b, shift_x), act_i);
    // R and F4 are bound only together with Ctrl and Alt, so pressed alone they find no action,
    // which is -1.
    EXPECT_EQ(action_for_key(b, r), -1);
    EXPECT_EQ(action_for_key(b, f4), -1);
    KeyChord junk;
    EXPECT_FALSE(parse_chord("Hyper+X", &junk));
    EXPECT_FALSE(parse_chord("NoSuchKey", &junk));
    EXPECT_FALSE(parse_chord("", &junk));
    // A comma would end the value in the settings file: it is written out.
    KeyChord comma;
    ASSERT_TRUE(parse_chord("Ctrl+Comma", &comma));
    EXPECT_EQ(comma.code, SDLK_COMMA);
    EXPECT_EQ(chord_name(comma), "Ctrl+Comma");
}

TEST_F(Keys, ConflictsAreRefusedWithAMessage) {
    Bindings b = default_bindings();
    std::string why;
    // The number after the action is which of its two keys to set. A refusal names the present
    // owner by its label and leaves the bindings as they were.
    EXPECT_FALSE(bind_key(&b, act_i, 0, KeyChord{SDLK_z, 0}, &why));
    EXPECT_EQ(why, "Z is already bound to \"II\".");
    EXPECT_EQ(b[act_i].keys[0].code, SDLK_x);   // unchanged
    EXPECT_FALSE(bind_button(&b, act_i, SDL_CONTROLLER_BUTTON_A, &why));
    EXPECT_NE(why.find("\"II\""), std::string::npos);
    // Rebinding an action's own key, and a free one, are fine.
    EXPECT_TRUE(bind_key(&b, act_i, 0, KeyChord{SDLK_x, 0}, &why));
    EXPECT_TRUE(bind_key(&b, act_i, 1, KeyChord{SDLK_j, 0}, &why));
    KeyChord c{SDLK_j, 0};
    EXPECT_EQ(action_for_key(b, c), act_i);
    // Shift+1 and 1 are two keys.
    EXPECT_TRUE(bind_key(&b, act_pause, 1, KeyChord{SDLK_F9, mod_shift}, &why));
}

// Every pad of the adapter has keys and buttons of its own: a key is one
// pad's alone, a button belongs to each controller's pad, and the program's
// buttons are every controller's.
TEST_F(Keys, EachPadHasItsOwnKeysAndButtons) {
    Bindings b = default_bindings();
    std::string why;
    // Pads are counted from 0 in the code but from 1 in names and labels, so pad 1 here is "pad2"
    // in the settings file and pad 4 is "Pad 5" on the screen.
    const int pad2_up = pad_action(1, act_up), pad5_vi = pad_action(4, act_vi);
    EXPECT_STREQ(action_info(pad2_up).name, "pad2_up");
    EXPECT_STREQ(action_info(pad5_vi).label, "Pad 5 VI");
    EXPECT_EQ(action_info(pad5_vi).pad, 4);
    EXPECT_EQ(action_info(pad5_vi).pad_bit, pad_bit::vi);
    EXPECT_EQ(b[pad2_up].keys[0].code, 0) << "no keys until the player gives some";
    EXPECT_EQ(b[pad2_up].button, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(b[pad_action(3, act_iii)].button, SDL_CONTROLLER_BUTTON_X);

    EXPECT_TRUE(bind_key(&b, pad2_up, 0, KeyChord{SDLK_i, 0}, &why)) << why;
    EXPECT_FALSE(bind_key(&b, pad_action(2, act_up), 0, KeyChord{SDLK_i, 0}, &why));
    EXPECT_EQ(why, "I is already bound to \"Pad 2 Up\".");
    EXPECT_FALSE(bind_key(&b, pad2_up, 1, KeyChord{SDLK_x, 0}, &why)) << "pad 1's I";
    KeyChord i{SDLK_i, 0};
    EXPECT_EQ(action_for_key(b, i), pad2_up);

    // Pad 2's button may be what pad 1 has on its own controller, never
    // another of pad 2's or one of the program's.
    EXPECT_FALSE(bind_button(&b, pad_action(1, act_run), SDL_CONTROLLER_BUTTON_A, &why)) << "pad 2's II";
    // A button of -1 takes the binding away. That frees A on pad 2, and the binding refused just
    // above now succeeds.
    EXPECT_TRUE(bind_button(&b, pad_action(1, act_ii), -1, &why));
    EXPECT_TRUE(bind_button(&b, pad_action(1, act_run), SDL_CONTROLLER_BUTTON_A, &why)) << why;
    EXPECT_FALSE(bind_button(&b, pad_action(1, act_i), SDL_CONTROLLER_BUTTON_A, &why));
    EXPECT_NE(why.find("\"Pad 2 Run\""), std::string::npos) << why;
    EXPECT_FALSE(bind_button(&b, pad_action(1, act_i), SDL_CONTROLLER_BUTTON_LEFTSTICK, &why));
    EXPECT_NE(why.find("\"Turbo I (held)\""), std::string::npos) << why;
    // The last argument is the controller. The same button A is II on the first one and Run on the
    // second, whose binding was changed above, while the left stick is a button of the program's
    // and gives the same action even on the fourth.
    EXPECT_EQ(action_for_button(b, SDL_CONTROLLER_BUTTON_A, 0), act_ii);
    EXPECT_EQ(action_for_button(b, SDL_CONTROLLER_BUTTON_A, 1), pad_action(1, act_run));
    EXPECT_EQ(action_for_button(b, SDL_CONTROLLER_BUTTON_LEFTSTICK, 3), act_turbo_i);
}

// Turbo as the console's pads gave it: a press every second frame (fast) or
// every fourth (slow) while the button is held; the turbo keys give it
// without a setting.
TEST(Turbo, PressesByFrame) {
    struct Case { uint8_t held; bool key_i, key_ii; int rate_i, rate_ii; const char* frames; };   // pad byte's I and II bits per frame
    const Case cases[] = {
        {0x01, false, false, turbo_off, turbo_off, "11111111"},
        {0x01, false, false, turbo_fast, turbo_off, "10101010"},
        {0x01, false, false, turbo_slow, turbo_off, "11001100"},
        {0x03, false, false, turbo_off, turbo_fast, "31313131"},
        {0x00, true, false, turbo_off, turbo_off, "10101010"},   // the key alone: fast
        {0x00, true, false, turbo_slow, turbo_off, "11001100"},  // the key at the button's rate
        {0x00, false, true, turbo_off, turbo_off, "20202020"},
        {0x00, false, false, turbo_fast, turbo_fast, "00000000"},
    };
    for (const Case& c : cases)
        for (int f = 0; f < 8; ++f) {
            // The high four bits are all set on the way in, so a turbo mask that touched a
            // direction would show. In the last row both rates are on but nothing is held, and no
            // press may come of the rate alone.
            uint8_t b = frame_pad_byte(uint8_t(c.held | 0xF0), c.key_i, c.key_ii, c.rate_i, c.rate_ii, uint64_t(f));
            EXPECT_EQ(b & 0xF0, 0xF0) << "directions pass through";
            EXPECT_EQ(b & 3, c.frames[f] - '0') << "frame " << f << " of " << c.frames;
        }
}

class SettingsFile : public Keys {
protected:
    void SetUp() override {
        Keys::SetUp();
        // The process id and the test's name keep test processes that run at the same time out of
        // each other's folders. The folder is removed but not created here, so a test can also see
        // what happens when it does not exist.
        folder = fs::temp_directory_path() / ("marovane-settings-" + std::to_string(getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
    }
    void TearDown() override {
        // Undone in the opposite order of SetUp. The base class's TearDown has to be called by
        // hand, since this one overrides it and SDL would otherwise stay started.
        fs::remove_all(folder);
        Keys::TearDown();
    }
    void write(const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(folder / "marovane.ini", std::ios::binary) << text;
    }
    fs::path folder;
};

TEST_F(SettingsFile, RoundTripsEverySetting) {
    Config c;
    c.view = view_normal;
    c.sound = 0;
    c.frame_skip = 4;
    c.scale = 5;
    c.fullscreen = 1;
    c.volume = 35;
    c.show_fps = 1;
    c.picture = PictureOptions{aspect_square, scaling_sharp, 16, 1, 75};
    c.turbo_i = turbo_slow;
    c.turbo_ii = turbo_fast;
    c.multitap = 1;
    c.confirm_quit = 1;
    c.rewind = 0;
    c.run_ahead = 2;
    c.pause_in_menus = 0;
    c.fast_forward = 0;
    c.rewind_speed = 4;
    c.port[0] = PortDevice::pad6;
    c.port[1] = PortDevice::mouse;
    c.port[4] = PortDevice::none;
    c.mouse_scale = 3;
    c.turbografx = 1;
    c.card_bits = CardBits::reversed;
    c.sprite_limit = 0;
    // Spaces at both ends and characters that may mean something to the file's reader, the percent
    // sign among them, which starts an escape. The path has to come back with each of them in
    // place.
    c.last_folder = " /cards; #odd %folder ";
    // A name with a space, a very long one, and one with a line break, which would split the entry
    // in two if written as it is.
    c.recent = {"/a b/c.pce", std::string(300, 'x') + ".pce", "/new\nline.pce"};
    std::string why;
    ASSERT_TRUE(bind_key(&c.bindings, act_i, 0, KeyChord{SDLK_k, 0}, &why));
    ASSERT_TRUE(bind_key(&c.bindings, act_screenshot, 1, KeyChord{SDLK_p, mod_ctrl | mod_shift}, &why));
    ASSERT_TRUE(bind_button(&c.bindings, act_fast_forward, SDL_CONTROLLER_BUTTON_GUIDE, &why));
    // Keys whose names hold the file's own separators.
    ASSERT_TRUE(bind_key(&c.bindings, act_ii, 1, KeyChord{SDLK_COMMA, 0}, &why));
    ASSERT_TRUE(bind_key(&c.bindings, act_select, 1, KeyChord{SDLK_KP_COMMA, mod_alt}, &why));
    ASSERT_TRUE(bind_key(&c.bindings, act_run, 1, KeyChord{SDLK_EQUALS, 0}, &why));
    ASSERT_TRUE(bind_key(&c.bindings, act_reset, 1, KeyChord{SDLK_PLUS, mod_shift}, &why));
    ASSERT_TRUE(bind_key(&c.bindings, pad_action(2, act_left), 0, KeyChord{SDLK_j, 0}, &why));
    ASSERT_TRUE(bind_button(&c.bindings, pad_action(4, act_vi), SDL_CONTROLLER_BUTTON_PADDLE1, &why)) << why;
    // Having no key is a choice to keep too: it must come back as none, not as the default Escape.
    c.bindings[act_quit].keys[0] = KeyChord{};

    // Neither folder nor deep exists yet, so saving has to create both.
    std::string path = (folder / "deep" / "marovane.ini").string();
    ASSERT_TRUE(save_config(path, c, &why)) << why;
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // Loading starts from the defaults, so a setting the file lost would come back as its default
    // and fail the comparison, as a scale of 2 where 5 was saved.
    Config back;
    std::vector<std::string> warnings;
    load_config(path, &back, &warnings);
    // The message is evaluated only when the check fails, so warnings[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_TRUE(back == c);
    EXPECT_EQ(back.last_folder, c.last_folder);
    EXPECT_EQ(back.recent, c.recent);
    // Only the owner may read and write the file. The mask leaves the nine permission bits and
    // drops the others, such as set-group-id.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A card's own settings: the picture, the ports, the adapter, the console
// and the bit order alone, read over the settings file's.
TEST_F(SettingsFile, CardsOwnSettingsGoOverTheSettingsFile) {
    const std::string digest(40, 'a');
    // A card's file lies in a folder named cards beside the settings file and is called by the
    // card's digest, so moving or renaming the card does not change the path.
    const std::string path = card_config_path((folder / "marovane.ini").string(), digest);
    EXPECT_EQ(path, (folder / "cards" / (digest + ".ini")).string());

    Config own;
    own.multitap = 1;
    own.port[2] = PortDevice::mouse;
    own.turbografx = 1;
    own.card_bits = CardBits::normal;
    own.sprite_limit = 0;
    own.picture.aspect = aspect_square;
    own.picture.crop_lines = 16;
    own.picture.scanlines = 50;
    own.volume = 10;   // not a card's to keep
    std::string why;
    ASSERT_TRUE(save_text_file(path, format_card_config(own), &why)) << why;
    const std::string text = format_card_config(own);
    EXPECT_EQ(text.find("volume"), std::string::npos) << text;
    EXPECT_EQ(text.find("[keys]"), std::string::npos) << text;
    EXPECT_EQ(text.find("scale ="), std::string::npos) << "the window's size is everyone's: " << text;

    Config global;
    global.volume = 70;
    global.scale = 3;
    global.picture.scaling = scaling_sharp;
    global.port[0] = PortDevice::pad6;
    global.mouse_scale = 2;
    // The card's file is read over a copy of the global settings, so what it does not mention,
    // such as volume 70 and mouse scale 2, stays as it was.
    Config for_card = global;
    std::vector<std::string> warnings;
    load_config(path, &for_card, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(for_card.volume, 70);
    EXPECT_EQ(for_card.mouse_scale, 2);
    // The card's file also writes settings that are at their defaults. Port 1 is a plain pad there
    // and overrides the global six-button one; left out as a default, it would have let pad6
    // through.
    EXPECT_EQ(for_card.port[0], PortDevice::pad) << "the card's own port 1";
    EXPECT_EQ(for_card.port[2], PortDevice::mouse);
    EXPECT_EQ(for_card.multitap, 1);
    EXPECT_EQ(for_card.turbografx, 1);
    EXPECT_EQ(for_card.card_bits, CardBits::normal);
    EXPECT_EQ(for_card.sprite_limit, 0);
    EXPECT_EQ(for_card.scale, 3);
    PictureOptions want;
    want.aspect = aspect_square;
    want.scaling = scaling_integer;   // the card's own, as it was when it took them
    want.crop_lines = 16;
    want.scanlines = 50;
    EXPECT_EQ(for_card.picture, want);
}

TEST_F(SettingsFile, MissingFileIsTheDefaultsWithoutAWord) {
    Config c;
    std::vector<std::string> warnings;
    // Nothing has created the folder either, so the whole path is missing. That is a normal first
    // run, unlike the unreadable files further down, which do get a warning.
    load_config((folder / "none.ini").string(), &c, &warnings);
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(c == Config());
}

// What cannot be read gets a warning and keeps its default; the rest is used.
TEST_F(SettingsFile, BrokenEntriesGetWarningsAndDefaults) {
    // Good and bad entries are mixed in the same sections to show that one refused line does not
    // cost its neighbours. The header without its closing bracket opens no section, so the volume
    // of 40 after it is not used, while the proper header that follows works again.
    std::string text =
        "[video]\nview = sideways\nscale = 99\nframes = 1/2\nfullscreen = yes\naspect = 16:9\ncrop_lines = 4\n"
        "scaling = sharp\nsprite_limit = sometimes\n"
        "junk line\n[sound\nvolume = 40\n[sound]\nvolume = -5\non = 0\n"
        "[keys]\nbutton_i = Z\nbutton_ii = Q\nnot_an_action = X\nquit = Hyper+Esc\n"
        "[buttons]\nrun = nosuchbutton\n[files]\nlast_folder = %zz\nrecent1 = /x.pce\n"
        "[state]\nrun_ahead = 3\n[other]\nthing = 1\n"
        "[input]\nport6 = pad\nport1 = joystick\nport2 = mouse\nmouse_scale = 9\n"
        "[console]\nregion = europe\n[card]\nbits = sideways\n";
    // The length is given because the text begins with a NUL, which would otherwise end the string
    // before its first byte.
    text += std::string("\0\xff\xfe binary\n", 12);
    Config c;
    std::vector<std::string> warnings;
    parse_config(text, &c, &warnings);
    EXPECT_EQ(c.view, view_console);
    EXPECT_EQ(c.scale, 2);
    // The file writes frames as a fraction: 1/2 draws every second frame, a frame skip of 2.
    EXPECT_EQ(c.frame_skip, 2);
    EXPECT_EQ(c.fullscreen, 0);
    EXPECT_TRUE(c.picture == (PictureOptions{aspect_tv, scaling_sharp, 0, 0, 0}));
    EXPECT_EQ(c.volume, 100);     // -5 is refused; the 40 was in no section
    EXPECT_EQ(c.sound, 0);
    // button_i = Z is refused although the next line moves II from Z to Q.
    EXPECT_EQ(c.bindings[act_i].keys[0].code, SDLK_x);    // Z belongs to II
    EXPECT_EQ(c.bindings[act_ii].keys[0].code, SDLK_q);
    EXPECT_EQ(c.bindings[act_quit].keys[0].code, SDLK_ESCAPE);
    EXPECT_EQ(c.bindings[act_run].button, SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(c.last_folder, "");
    EXPECT_EQ(c.recent, std::vector<std::string>{"/x.pce"});
    EXPECT_EQ(c.run_ahead, 0);
    EXPECT_EQ(c.port[0], PortDevice::pad);
    EXPECT_EQ(c.port[1], PortDevice::mouse);
    EXPECT_EQ(c.mouse_scale, 1);
    EXPECT_EQ(c.turbografx, 0);
    EXPECT_EQ(c.card_bits, CardBits::automatic);
    EXPECT_EQ(c.sprite_limit, 1);
    EXPECT_GE(warnings.size(), 21u);
    // rfind with position 0 tests whether the text begins with "line ", so each warning has to say
    // where in the file it arose.
    for (const std::string& w : warnings) EXPECT_EQ(w.rfind("line ", 0), 0u) << w;
}

TEST_F(SettingsFile, HostileFilesAreRefusedWhole) {
    fs::create_directories(folder);
    Config c;
    std::vector<std::string> warnings;
    // A folder, a FIFO and a huge file in its place: a warning each, defaults kept.
    fs::create_directories(folder / "dir.ini");
    load_config((folder / "dir.ini").string(), &c, &warnings);
    ASSERT_EQ(mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
    // Opening a FIFO to read normally waits until someone writes to it, and nobody does here. A
    // loader that did not guard against this would hang the test, not fail it.
    load_config((folder / "fifo.ini").string(), &c, &warnings);
    {
        // The inner block closes the stream, so the whole file is on disk before it is loaded.
        std::ofstream big(folder / "big.ini", std::ios::binary);
        // A valid setting stands before the two mebibytes of filler. The scale must still be the
        // default at the end, so a file that is too large may not be used even in part.
        big << "[video]\nscale = 3\n" << std::string(2 << 20, '#');
    }
    load_config((folder / "big.ini").string(), &c, &warnings);
    EXPECT_EQ(warnings.size(), 3u);
    EXPECT_TRUE(c == Config());
}

TEST(RecentCards, NewestFirstOnceAndAtMostEight) {
    Config c;
    for (int i = 0; i < 10; ++i) remember_recent(&c, "/c" + std::to_string(i) + ".pce");
    // After the ten cards the list runs from c9 down to c2. Naming c5 again moves it to the front
    // without a second entry, and the length stays the same, so c2 is not pushed out.
    remember_recent(&c, "/c5.pce");
    ASSERT_EQ(c.recent.size(), size_t(max_recent));
    EXPECT_EQ(c.recent[0], "/c5.pce");
    EXPECT_EQ(c.recent[1], "/c9.pce");
    EXPECT_EQ(std::count(c.recent.begin(), c.recent.end(), "/c5.pce"), 1);
}

TEST(SettingsPath, FollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because the setenv calls below may invalidate the pointer that getenv
    // returned; old itself is used later only to tell whether the variable was set.
    std::string keep = old ? old : "";
    setenv("XDG_CONFIG_HOME", "/somewhere", 1);
    EXPECT_EQ(config_path(), "/somewhere/marovane/marovane.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);   // invalid: ignored
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/h", 1);
    EXPECT_EQ(config_path(), std::string(std::getenv("HOME")) + "/.config/marovane/marovane.ini");
    // Unset and empty are different states of a variable, so one that was not set is removed again
    // and not left empty.
    if (old) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
