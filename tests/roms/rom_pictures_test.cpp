// Real programs written by other people: each runs headless for a while and
// its picture is checked against what its README says it shows. Every
// picture is also written as a PNG (build folder, tests/roms/screenshots)
// for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "frontend/image_files.h"
#include "headless/session.h"
#include "tests/machine/temp_files.h"
#include "video/present.h"
#include "video/vce.h"

namespace {

std::string shared_dir() {
    const char* env = std::getenv("MAROVANE_SHARED");
    return env ? env : MAROVANE_SHARED_DIR;
}

// The last presented frame at the handheld's 8-bit precision (the pixel
// values its README figures are given in), and in the 9-bit colours.
struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0;
    std::vector<uint16_t> colours;
    uint8_t at(int line, int x) const { return pixels[line * frame_pitch + (frame_pitch - width) / 2 + x]; }
    // Pixels of lines first to end - 1 that differ from `value`.
    int count_not(uint8_t value, int first, int end) const {
        int n = 0;
        for (int line = first; line < end; ++line)
            for (int x = 0; x < width; ++x) n += at(line, x) != value;
        return n;
    }
    // Mean picture column of the pixels that differ from `value`, or -1.
    double mean_column(uint8_t value, int first, int end) const {
        double sum = 0;
        int n = 0;
        for (int line = first; line < end; ++line)
            for (int x = 0; x < width; ++x)
                if (at(line, x) != value) sum += x, ++n;
        return n ? sum / n : -1;
    }
};

// `card` names a file to run instead of the shared program `name`.
Picture run(const std::string& name, int frames, int landscape = 1, const std::string& card = "") {
    HeadlessOptions options;
    options.frames = frames;
    options.frame_skip = 1;
    options.landscape = landscape;
    options.sound = 0;
    options.capture_picture = true;
    const HeadlessResult r = headless_run(card.empty() ? shared_dir() + "/roms/" + name + ".pce" : card, options);
    EXPECT_TRUE(r.started) << name;
    Picture p{{}, r.picture_width, r.picture};
    for (uint16_t c : r.picture) p.pixels.push_back(pixel_value(c));
    if (p.pixels.empty() || !p.width) return p;

    // The whole picture in full colour, for a person.
    std::filesystem::create_directories(MAROVANE_SCREENSHOTS);
    std::vector<uint16_t> shown(static_cast<size_t>(p.width) * frame_rows);
    const int x0 = (frame_pitch - p.width) / 2;
    for (int line = 0; line < frame_rows; ++line)
        for (int x = 0; x < p.width; ++x) shown[line * p.width + x] = p.colours[line * frame_pitch + x0 + x];
    std::string error;
    const std::string file = std::string(MAROVANE_SCREENSHOTS) + "/" + name + "-" + std::to_string(frames) + ".png";
    EXPECT_TRUE(write_png_colour9(file, shown.data(), p.width, frame_rows, &error)) << error;
    return p;
}

class RomPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(shared_dir() + "/roms/README.md")) GTEST_SKIP() << "no shared programs";
    }
};

constexpr uint8_t black = 0x00;
constexpr uint8_t white = 0xFF;
constexpr uint8_t green = 0xE0;   // colour 0x1C0
constexpr uint8_t red = 0x1C;     // colour 0x038

TEST_F(RomPictureTest, GreenspaceIsGreenEverywhere) {
    const Picture p = run("greenspace", 30);
    ASSERT_GT(p.width, 0);
    EXPECT_EQ(p.count_not(green, 0, 255), 0);
}

TEST_F(RomPictureTest, HelloWorldTextOnTileRowNine) {
    const Picture p = run("helloworld", 30);
    ASSERT_GT(p.width, 0);
    const std::string text = "Hello, World!";
    // Each character cell from column 12 of tile row 9 has white pixels,
    // the space none; nothing but black and white anywhere.
    for (size_t i = 0; i < text.size(); ++i) {
        int lit = 0;
        for (int line = 72; line < 80; ++line)
            for (int x = 0; x < 8; ++x) lit += p.at(line, 8 * (12 + static_cast<int>(i)) + x) == white;
        EXPECT_EQ(lit > 0, text[i] != ' ') << "cell " << i << " '" << text[i] << "'";
    }
    int other = 0;
    for (int line = 14; line < 241; ++line)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t v = p.at(line, x);
            const bool in_text = line >= 72 && line < 80 && x >= 96 && x < 96 + 8 * 13;
            other += in_text ? (v != white && v != black) : v != black;
        }
    EXPECT_EQ(other, 0);
}

TEST_F(RomPictureTest, Tutorial1NeverEnablesTheDisplayAndShowsItsBorderColour) {
    // Background and sprites stay off: the whole picture is colour 256,
    // which the author set to red.
    const Picture p = run("tutorial1", 30);
    ASSERT_GT(p.width, 0);
    EXPECT_EQ(p.count_not(red, 0, frame_rows), 0);
}

TEST_F(RomPictureTest, Tutorial3BackgroundIsGreen) {
    const Picture p = run("tutorial3", 30);
    ASSERT_GT(p.width, 0);
    EXPECT_EQ(p.count_not(green, 0, 200), 0);
}

TEST_F(RomPictureTest, Tutorial4ShowsOneTileGraphic) {
    const Picture p = run("tutorial4", 60);
    ASSERT_GT(p.width, 0);
    const int drawn = p.count_not(p.at(14, 0), 14, 200);
    EXPECT_GT(drawn, 8);
    EXPECT_LE(drawn, 64);   // one 8 x 8 tile
}

TEST_F(RomPictureTest, Tutorial6SpriteTravelsRight) {
    const Picture early = run("tutorial6", 40);
    const Picture later = run("tutorial6", 80);
    ASSERT_GT(early.width, 0);
    const double a = early.mean_column(early.at(14, 0), 14, 200);
    const double b = later.mean_column(later.at(14, 0), 14, 200);
    ASSERT_GE(a, 0);
    EXPECT_GT(b, a + 10);
}

TEST_F(RomPictureTest, Tutorial7MapScrolls) {
    const Picture early = run("tutorial7", 60);
    const Picture later = run("tutorial7", 90);
    ASSERT_GT(early.width, 0);
    EXPECT_GT(early.count_not(black, 14, 200), 1000);
    EXPECT_NE(early.pixels, later.pixels);
}

TEST_F(RomPictureTest, StarwaveRowsAreOffsetByItsRasterHandler) {
    const Picture p = run("starwave", 120);
    ASSERT_GT(p.width, 0);
    // The best horizontal shift between neighbouring lines of the wavy
    // background differs from line to line.
    auto best_shift = [&](int line) {
        int best = 0, best_diff = 1 << 30;
        for (int s = -16; s <= 16; ++s) {
            int diff = 0;
            for (int x = 32; x < p.width - 32; ++x) diff += p.at(line, x) != p.at(line + 8, x + s);
            if (diff < best_diff) best_diff = diff, best = s;
        }
        return best;
    };
    std::vector<int> shifts;
    for (int line = 180; line < 220; line += 4) shifts.push_back(best_shift(line));
    std::sort(shifts.begin(), shifts.end());
    EXPECT_NE(shifts.front(), shifts.back());
}

TEST_F(RomPictureTest, SlideshowPictureFillsAll320Columns) {
    // The program takes its map address from $0000/$0001 with absolute loads
    // (AD 00 00, AD 01 00 at 0xC112 of its bank 1), which read the display
    // controller's status and port 1 in the I/O page rather than 0; its map
    // then starts part-way along each row and most columns stay empty. With
    // the two loads turned into LDA #0 its 40 x 30 map lands at word 0 and
    // the whole 320-pixel picture, from banks up to 25 of 26, is drawn.
    std::vector<uint8_t> card = read_file(shared_dir() + "/roms/slideshow.pce");
    const size_t at = 512 + 8192 + 0x112;
    const std::vector<uint8_t> loads = {0xAD, 0x00, 0x00, 0x85, 0xF0, 0xAD, 0x01, 0x00};
    if (card.size() < at + loads.size() || !std::equal(loads.begin(), loads.end(), card.begin() + at))
        GTEST_SKIP() << "not the slideshow this test knows";
    for (size_t i : {at, at + 5}) card[i] = 0xA9, card[i + 1] = 0x00, card[i + 2] = 0xEA;
    TempDir dir;
    write_file(dir / "slideshow.pce", card);

    const Picture p = run("slideshow-map-at-0", 300, 1, dir / "slideshow.pce");
    ASSERT_EQ(p.width, 320);
    // Every tile column of the drawing has more than one colour (an empty
    // column is the background colour alone), and columns 32-39 are not a
    // repeat of columns 0-7, as a 32-tile map or a 256-pixel renderer would give.
    auto column = [&](int c) {
        std::vector<uint8_t> v;
        for (int line = 14; line < 200; ++line)
            for (int x = 0; x < 8; ++x) v.push_back(p.at(line, 8 * c + x));
        return v;
    };
    for (int c = 0; c < 40; ++c) {
        const std::vector<uint8_t> v = column(c);
        EXPECT_NE(std::count(v.begin(), v.end(), v[0]), static_cast<long>(v.size())) << "tile column " << c;
        if (c >= 32) {
            EXPECT_NE(v, column(c - 32)) << "tile column " << c;
        }
    }
}

TEST_F(RomPictureTest, OtherProgramsDrawSomething) {
    struct Case { const char* name; int frames; int at_least; };
    const Case cases[] = {{"sample1", 60, 50},   {"gamelife", 60, 50},  {"ball", 60, 50},
                          {"slideshow", 300, 5000}, {"blox", 120, 5000}, {"padtest", 60, 500},
                          {"tiles-sprites", 60, 1}};
    for (const Case& c : cases) {
        const Picture p = run(c.name, c.frames);
        ASSERT_GT(p.width, 0) << c.name;
        EXPECT_GE(p.count_not(p.at(20, 2), 0, 240), c.at_least) << c.name;
    }
}

}  // namespace
