// The controller cards run headless with scripted input: the 6-button pad
// card shows every button, the mouse card moves its sprite by the deltas
// and shows the buttons, and reads too slowly while II is held; the
// region card shows the port's top bits.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "headless/session.h"
#include "io/joypad.h"
#include "machine/machine.h"
#include "tests/cards/controls_cells.h"

namespace {

std::string card(const char* name) { return std::string(MAROVANE_CARDS) + "/" + name + ".pce"; }

struct Shown {
    int cells = -1;
    controls::Box sprite;
};

Shown shown_by(const char* name, HeadlessOptions options) {
    const std::unique_ptr<Machine> m = std::make_unique<Machine>();
    options.machine = m.get();
    options.capture_picture = true;
    options.keep_display = false;
    const HeadlessResult r = headless_run(card(name), options);
    EXPECT_TRUE(r.started);
    if (r.picture.empty()) return {};
    return {controls::lit_cells(r.picture, m->scan.first_line, r.picture_width),
            controls::sprite_box(r.picture, m->scan.first_line, r.picture_width)};
}

class ControlCards : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(card("controls_pad6"))) GTEST_SKIP() << "no cards of our own (cc65 missing?)";
    }
};

// Cells: 1 I, 2 II, 3 Select, 4 Run, 5 Up, 6 Right, 7 Down, 8 Left, 9-12
// III-VI, 13 a 6-button pad seen.
TEST_F(ControlCards, SixButtonPadShowsEveryButton) {
    using namespace pad_bit;
    struct Row {
        PortDevice device;
        uint16_t held;
        int cells;
    } rows[] = {
        {PortDevice::pad6, 0, 1 << 12},
        {PortDevice::pad6, up | i | iii | vi, 0x1 | 0x10 | 0x100 | 0x800 | 1 << 12},
        {PortDevice::pad6, left | run | iv | v, 0x8 | 0x80 | 0x200 | 0x400 | 1 << 12},
        {PortDevice::pad6, 0xFFF, 0xFFF | 1 << 12},
        // A 2-button pad: never the extra scan, and nothing of III-VI.
        {PortDevice::pad, up | i | iii | vi, 0x1 | 0x10},
        {PortDevice::none, 0xFFF, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.device) << " " << row.held);
        HeadlessOptions o;
        o.frames = 8;
        o.setup.device[0] = row.device;
        o.presses = {{2, row.held}};
        EXPECT_EQ(shown_by("controls_pad6", o).cells, row.cells);
    }
}

TEST_F(ControlCards, MouseMovesTheSpriteByItsDeltasAndShowsItsButtons) {
    HeadlessOptions o;
    o.setup.device[0] = PortDevice::mouse;
    o.frames = 4;
    const controls::Box start = shown_by("controls_mouse", o).sprite;
    ASSERT_EQ(start.right - start.left, 15);
    ASSERT_EQ(start.bottom - start.top, 15);
    EXPECT_EQ(start.left, 120);
    EXPECT_EQ(start.top, 112);

    struct Row {
        std::vector<HeadlessMotion> motions;
        uint16_t held;
        int dx, dy, cells;
    } rows[] = {
        {{{5, 0, {3, -2}}, {25, 0, {}}}, pad_bit::i, 60, -40, 0x1},
        {{{5, 0, {-5, 4}}, {25, 0, {}}}, pad_bit::run | pad_bit::select, -100, 80, 0xC},
        {{}, pad_bit::i | pad_bit::select, 0, 0, 0x5},
        // A move faster than one delta can carry is cut to the byte.
        {{{5, 0, {200, -100}}, {6, 0, {}}}, 0, 127, -100, 0},
        {{{5, 0, {-100, 300}}, {6, 0, {0, -100}}, {7, 0, {}}}, 0, -100, 127 - 100, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dx);
        o.frames = 30;
        o.motions = row.motions;
        o.presses = {{3, row.held}};
        const Shown shown = shown_by("controls_mouse", o);
        EXPECT_EQ(shown.cells, row.cells);
        EXPECT_EQ(shown.sprite.left, start.left + row.dx);
        EXPECT_EQ(shown.sprite.top, start.top + row.dy);
    }
}

TEST_F(ControlCards, MouseReadTooSlowlyLosesItsMotion) {
    HeadlessOptions o;
    o.setup.device[0] = PortDevice::mouse;
    o.frames = 30;
    o.motions = {{5, 0, {3, 2}}, {25, 0, {}}};
    // II held from frame 3: every read from the next on waits too long.
    o.presses = {{3, pad_bit::ii}};
    const Shown slow = shown_by("controls_mouse", o);
    EXPECT_EQ(slow.cells, 0x2 | 0x10) << "II, and the slow read";
    EXPECT_EQ(slow.sprite.left, 120);
    EXPECT_EQ(slow.sprite.top, 112);
    // Let go at frame 15: the reads are quick again, and what moved since
    // moves the sprite.
    o.presses = {{3, pad_bit::ii}, {15, 0}};
    const Shown quick = shown_by("controls_mouse", o);
    EXPECT_EQ(quick.cells, 0);
    EXPECT_GT(quick.sprite.left, 120 + 20);
    EXPECT_LT(quick.sprite.left, 120 + 60);
}

// Behind the adapter: port 1's 6-button pad and port 2's mouse in one scan
// routine; with the adapter pulled out, port 2 is never reached.
TEST_F(ControlCards, SixButtonPadAndMouseBehindTheAdapter) {
    HeadlessOptions o;
    o.frames = 30;
    o.setup.device[0] = PortDevice::pad6;
    o.setup.device[1] = PortDevice::mouse;
    o.presses = {{2, pad_bit::down | pad_bit::ii | pad_bit::v}, {3, pad_bit::i, 1}};
    o.motions = {{5, 1, {2, -3}}, {15, 1, {}}};
    const Shown both = shown_by("controls_ports", o);
    // Cells 2, 7, 11 and 13 for port 1; 14, the mouse's I.
    EXPECT_EQ(both.cells, 0x2 | 0x40 | 0x400 | 0x1000 | 0x2000);
    EXPECT_EQ(both.sprite.left, 120 + 20);
    EXPECT_EQ(both.sprite.top, 112 - 30);

    o.setup.adapter = false;
    const Shown alone = shown_by("controls_ports", o);
    // Every read is port 1's: the "mouse" buttons are the pad's I and II.
    EXPECT_EQ(alone.cells, 0x2 | 0x40 | 0x400 | 0x1000 | 0x4000);
}

TEST_F(ControlCards, RegionCardShowsTheCountryBit) {
    // Cells 1-4: bits 4-7 of the port. 4, 5 and 7 are always set here.
    for (bool turbografx : {false, true}) {
        SCOPED_TRACE(turbografx);
        HeadlessOptions o;
        o.frames = 4;
        o.setup.turbografx = turbografx;
        EXPECT_EQ(shown_by("controls_region", o).cells, turbografx ? 0xF : 0xB);
    }
}

}  // namespace
