#include <random>

#include "machine/machine.h"
#include "video_fixture.h"

namespace {

class PresentTest : public VideoTest {
protected:
    static constexpr uint16_t blank = 0x1234;

    void SetUp() override {
        VideoTest::SetUp();
        reg(5, 0x00C0);   // background and sprites on: no border over the picture
        // Each byte says where it is: row in the high bits, column in the low.
        for (int r = 0; r < frame_rows; ++r)
            for (int c = 0; c < frame_pitch; ++c) pixel(r, c) = static_cast<uint16_t>((r * 31 + c) & 0x1FF);
        fill_display(blank);
        withheld = false;
    }
    // The handheld's display memory the pictures are shown on.
    static inline uint16_t display_memory[handheld_pixels];
    static inline bool withheld = false;   // no display memory to show on
    int landscape = 1;                     // the orientation the run shows in
    static void fill_display(uint16_t value) { std::fill(std::begin(display_memory), std::end(display_memory), value); }
    // The end of a drawn frame, then its picture shown as the run shows it.
    void present() {
        present_frame(machine);
        show_picture(machine.output, landscape, withheld ? nullptr : display_memory);
    }
    static uint16_t display(int row, int column) { return display_memory[row * 240 + column]; }
    // The frame column of a picture's first pixel.
    static int left(int width) { return (frame_pitch - width) / 2; }
    static uint16_t shown(int r, int c) { return rgb565_table[pixel_value(static_cast<uint16_t>((r * 31 + c) & 0x1FF))]; }
};

TEST_F(PresentTest, Rgb565TableValues) {
    struct Case { uint8_t v; uint16_t rgb; };
    for (const Case c : {Case{0xFF, 0xE718}, Case{0x1C, 0xE000}, Case{0xE0, 0x0700}, Case{0x03, 0x0018},
                         Case{0x00, 0x0000}, Case{0x55, 0xA208}})
        EXPECT_EQ(rgb565_table[c.v], c.rgb) << int(c.v);
}

TEST_F(PresentTest, PortraitGeometry) {
    landscape = 0;
    reg(11, 0x1F);
    present();
    for (int row = 0; row < 320; ++row)
        for (int col = 0; col < 240; ++col) {
            const bool image = row >= 25 && row <= 253;
            ASSERT_EQ(display(row, col), image ? shown(row - 25, left(256) + 8 + col) : blank) << row << "," << col;
        }
}

TEST_F(PresentTest, LandscapeGeometry) {
    struct Case { uint8_t hdr; int width; int top; };
    for (const Case c : {Case{0x1F, 256, 288}, Case{0x27, 320, 319}, Case{0x00, 8, 164}}) {
        fill_display(blank);
        for (int r = 0; r < frame_rows; ++r)
            for (int k = 0; k < frame_pitch; ++k) pixel(r, k) = static_cast<uint16_t>((r * 31 + k) & 0x1FF);
        reg(11, c.hdr);
        const int x0 = left(c.width);
        present();
        for (int col = 0; col < 240; ++col)
            for (int row = 0; row < 320; ++row) {
                const int k = c.top - row;
                const bool image = k >= 0 && k <= c.width - 2;
                ASSERT_EQ(display(row, col), image ? shown(col, x0 + k) : blank)
                    << "width " << c.width << " at " << row << "," << col;
            }
    }
}

TEST_F(PresentTest, ClearsTheWindowRowsAfterShowing) {
    machine.vce.palette_map[0] = 0x5C;
    machine.scan.last_line = 239;
    std::memset(machine.render.sprite_mask, 7, sizeof machine.render.sprite_mask);
    std::memset(machine.render.mask_rows_marked, 1, sizeof machine.render.mask_rows_marked);
    present();
    for (int r = 0; r < frame_rows; ++r) {
        const bool cleared = r <= 239;
        EXPECT_EQ(pixel(r, 0) == 0x5C && pixel(r, frame_pitch - 1) == 0x5C, cleared) << r;
        EXPECT_EQ(machine.render.sprite_mask[r * frame_pitch + 200] == 0, cleared) << r;
    }
}

TEST_F(PresentTest, OrientationFollowsTheSettingAtEachFrame) {
    reg(11, 0x1F);
    landscape = 1;
    present();
    EXPECT_EQ(display(288, 0), shown(0, left(256)));
    for (int r = 0; r < frame_rows; ++r)
        for (int c = 0; c < frame_pitch; ++c) pixel(r, c) = static_cast<uint16_t>((r * 31 + c) & 0x1FF);
    landscape = 0;
    present();
    EXPECT_EQ(display(25, 0), shown(0, left(256) + 8));
}

TEST_F(PresentTest, NoDisplayMemorySkipsTheBlitButStillClears) {
    withheld = true;
    machine.vce.palette_map[0] = 0x21;
    for (int mode : {0, 1}) {
        landscape = mode;
        present();
    }
    EXPECT_EQ(display(100, 100), blank);
    EXPECT_EQ(pixel(100, 100), 0x21);
}

// Wide pictures, unset widths and tall windows: output stays inside the
// 240 x 320 display and reads inside frame_buffer (the sanitizers watch);
// landscape shows the middle 320 pixels of what frame_buffer holds.
TEST_F(PresentTest, EveryWidthAndWindowStaysInBounds) {
    for (int mode : {0, 1}) {
        landscape = mode;
        for (int width : {0, 8, 256, 336, 408, 416, 424, 512, 1024, 2048}) {
            machine.vdc.display_width = width;
            for (int last : {0, 255, 256, 300, 511}) {
                machine.scan.last_line = last;
                present();
            }
        }
    }
    machine.vdc.display_width = 512;
    landscape = 1;
    for (int r = 0; r < frame_rows; ++r)
        for (int c = 0; c < frame_pitch; ++c) pixel(r, c) = static_cast<uint16_t>((r * 31 + c) & 0x1FF);
    fill_display(blank);
    present();
    // top = 415: display row 319 shows picture pixel 96.
    EXPECT_EQ(display(319, 3), shown(3, left(512) + 96));
    EXPECT_EQ(display(0, 3), shown(3, left(512) + 96 + 319));
}

// The picture as handed on: the drawn rows and columns as they stand, the
// border colour (colour 256) beside them and on the rows past the window.
TEST_F(PresentTest, ThePictureIsTheFrameBeforeTheClearWithItsBorder) {
    std::vector<uint16_t> want(frame().begin(), frame().end());
    colour(256, 0x038);   // red
    machine.scan.last_line = 239;
    for (int r = 0; r < frame_rows; ++r)
        for (int c = 0; c < frame_pitch; ++c)
            if (r > 239 || c < left(320) || c >= left(320) + 320) want[r * frame_pitch + c] = 0x038;
    reg(11, 0x27);
    present_frame(machine);
    EXPECT_TRUE(machine.output.presented);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), machine.output.picture));
    EXPECT_EQ(machine.output.picture_width, 320);
}

// The clear after a presentation is put off until the renderers reach each
// row, and the border is painted again only where something was drawn over
// it. Drawn both ways, with the clear done at once after each presentation
// and put off, every picture is the same: sprites and the background's
// overhang over the border, and the width, window and border colour
// changing in the middle of a frame (to a picture wider than the frame too).
TEST_F(PresentTest, PutOffClearShowsWhatAClearAtOnceShows) {
    struct Case {
        const char* name;
        uint8_t hdr;
        int last_line;
        uint16_t border;
    };
    const Case cases[] = {
        {"nothing changes", 0x1F, 239, 0x038},  {"wider picture", 0x27, 239, 0x038},
        {"narrower picture", 0x17, 239, 0x038}, {"shorter window", 0x1F, 200, 0x038},
        {"taller window", 0x1F, 250, 0x038},    {"border colour", 0x1F, 239, 0x1C0},
        {"wider than the frame", 0x4F, 239, 0x038},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> pictures[2];
        for (const bool at_once : {false, true}) {
            VideoTest::SetUp();
            std::mt19937 rng(11);
            // Random tiles, one in four of them blank.
            for (int i = 0; i < 65536; ++i) machine.vdc.vram[i] = (i >> 4) % 4 ? static_cast<uint16_t>(rng() & rng()) : 0;
            // Sixteen sprites anywhere, the rest above the picture.
            for (int i = 0; i < 256; ++i) machine.scan.satb[i] = i % 4 == 0 && i >= 64 ? 0 : static_cast<uint16_t>(rng());
            sprite_table_written(machine);
            for (int i = 0; i < 512; ++i) machine.vce.palette_map[i] = static_cast<uint16_t>(rng() & 0x1FF);
            machine.vce.palette_map[256] = 0x038;
            derive_palette_bytes(machine.vce);
            reg(5, 0x00C0);
            reg(9, 0x10);
            reg(11, 0x1F);
            machine.scan.last_line = 239;
            for (int f = 0; f < 4; ++f) {
                reg(7, static_cast<uint16_t>(rng()));
                draw_band(machine, 0, 100);
                if (f == 2) {
                    reg(11, c.hdr);
                    machine.scan.last_line = c.last_line;
                    machine.vce.palette_map[256] = c.border;
                }
                draw_band(machine, 100, 240);
                present_frame(machine);
                if (at_once) settle_frame(machine.render);
                if (f > 0) pictures[at_once].insert(pictures[at_once].end(), machine.output.picture,
                                                    machine.output.picture + frame_buffer_size);
            }
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << c.name;
    }
}

}  // namespace

namespace {

// A card that never writes register 11 is shown as a 256-pixel picture.
TEST_F(PresentTest, UnprogrammedWidthShowsTheDefaultPicture) {
    ASSERT_EQ(machine.vdc.display_width, 0);
    landscape = 1;
    present();
    EXPECT_EQ(machine.output.picture_width, 256);
    EXPECT_EQ(display(288, 0), shown(0, left(256)));
    EXPECT_EQ(display(34, 0), shown(0, left(256) + 254));
}

}  // namespace

namespace {

// With background and sprites both off the controller outputs nothing, and
// the whole picture, the window's undrawn lines included, is colour 256.
TEST_F(PresentTest, DisplayOffShowsTheBorderColourEverywhere) {
    reg(5, 0x0000);
    colour(256, 0x038);
    machine.vce.palette_map[0] = 0x44;
    reg(13, 239);
    start_display(machine);
    // A frame's events: the window's bands and the presentation.
    while (!machine.output.presented && !(display_event(machine) & frame_end)) {}
    ASSERT_TRUE(machine.output.presented);
    const uint16_t* picture = machine.output.picture;
    EXPECT_EQ(std::count(picture, picture + frame_buffer_size, 0x038), frame_buffer_size);
}

}  // namespace
