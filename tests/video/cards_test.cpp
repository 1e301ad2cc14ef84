// Our own cards, run through the headless session: each picture is worked
// out from the tables in the card image itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "frontend/handheld_view.h"
#include "machine/cartridge.h"
#include "headless/session.h"
#include "reference.h"
#include "video/present.h"
#include "video/sprites.h"

namespace {

// Reads a whole file as raw bytes. A path that can't be opened gives an empty vector and no error,
// so open() tests for the file first and checks the size after.
std::vector<uint8_t> load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A test calls open() for the card image, run() for the captured picture, then loads a
// ReferenceVideo from the same image and compares the two with expect_lines(). Image and path must
// be set by open() before word() or run() is used.
class CardTest : public ::testing::Test {
protected:
    std::unique_ptr<Machine> ran;   // the machine of the last run, as it left it
    std::vector<uint8_t> image;
    std::string path;

    void open(const char* name) {
        path = std::string(MAROVANE_CARDS) + "/" + name + ".pce";
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "card not built: " << path;
        image = load(path);
        ASSERT_EQ(image.size(), 8192u);
    }
    // A word of bank 0 by its address (the bank is seen at 0xE000).
    uint16_t word(int address) const {
        // The 8192-byte image fills 0xE000 to 0xFFFF, low byte first: the word at 0xE010 is
        // image[16] | image[17] << 8. Nothing checks the range, so 0xFFFE is the last usable
        // address.
        const int at = address - 0xE000;
        return static_cast<uint16_t>(image[at] | image[at + 1] << 8);
    }
    std::vector<uint16_t> words(int address, int count) const {
        std::vector<uint16_t> out;
        for (int i = 0; i < count; ++i) out.push_back(word(address + 2 * i));
        return out;
    }
    void upload(ReferenceVideo& ref, int vram_address, int address, int count) const {
        // Counts words: the card address moves two bytes for each VRAM word, and the VRAM address
        // wraps at 65536 words.
        for (int i = 0; i < count; ++i) ref.vram[(vram_address + i) & 0xFFFF] = word(address + 2 * i);
    }
    HeadlessResult run(int frames, int landscape) {
        // Each run gets a new machine, so nothing carries over from the last one. It is held in
        // the fixture because the tests read it after the run.
        ran = std::make_unique<Machine>();
        HeadlessOptions options;
        options.machine = ran.get();
        options.frames = frames;
        options.frame_skip = 1;
        options.landscape = landscape;
        options.sound = 0;
        options.capture_picture = true;
        return headless_run(path, options);
    }
    // Lines first to end - 1 of the captured picture against the model.
    static void expect_lines(const HeadlessResult& r, const ReferenceVideo& ref, int first, int end,
                             const char* what) {
        // The picture is centred in rows of frame_pitch pixels, while the model counts x from the
        // picture's own left edge.
        const int x0 = (frame_pitch - r.picture_width) / 2;
        int mismatches = 0;
        for (int line = first; line < end; ++line)
            for (int x = 0; x < r.picture_width; ++x) {
                const uint8_t got = pixel_value(r.picture[line * frame_pitch + x0 + x]);
                const uint8_t want = ref.pixel(line, x);
                // The count goes up on a mismatch only, and the first five are reported, so a
                // wholly wrong picture doesn't flood the log.
                if (got != want && ++mismatches <= 5)
                    ADD_FAILURE() << what << ": line " << line << " x " << x << " got " << int(got) << " want "
                                  << int(want);
            }
    }
};

TEST_F(CardTest, BackgroundScrollWrapRasterSplitAndMidFrameScroll) {
    open("video_bg");
    const HeadlessResult r = run(12, 1);
    ASSERT_TRUE(r.started);
    ASSERT_GE(r.frames_presented, 12);
    ASSERT_EQ(r.picture_width, 256);

    ReferenceVideo ref;
    ref.sprites = false;
    ref.set_colours(0, words(0xE010, 32));
    // The 1024 words are the 32 x 32 map; the 64 words at 0x1000 are four tiles of 16 words, from
    // tile 0x100.
    upload(ref, 0x0000, 0xE100, 1024);
    upload(ref, 0x1000, 0xE050, 64);
    const int bx0 = word(0xE000), by0 = word(0xE002), bx1 = word(0xE004), by1 = word(0xE006);
    // Raster compare values are the window row plus 64, so a stored 164 means row 100.
    const int split = word(0xE008) - 64, poll = word(0xE00A) - 64;

    // Window 0-239: lines 6 to 232 are drawn.
    ref.bxr = bx0, ref.byr = by0;
    expect_lines(r, ref, 6, split, "top");
    ref.bxr = bx1;
    expect_lines(r, ref, split, poll, "after the raster split");
    // A vertical scroll written mid-frame counts from the row it is written in, not from the top
    // of the window, so the model's starting row moves with it.
    ref.byr = by1, ref.y_line = poll - 1;
    expect_lines(r, ref, poll, 233, "after the mid-frame scroll");
}

TEST_F(CardTest, PresentationOfTheCardInBothOrientations) {
    open("video_bg");
    for (int landscape : {1, 0}) {
        const HeadlessResult r = run(4, landscape);
        ASSERT_EQ(r.display.size(), 240u * 320u);
        const int x0 = (frame_pitch - r.picture_width) / 2;
        int mismatches = 0;
        for (int row = 0; row < 320; ++row)
            for (int col = 0; col < 240; ++col) {
                // Stays -1 where the display lies outside the picture; black is expected there.
                int source = -1;
                if (landscape) {
                    // Landscape turns the picture: a display column is a picture line, and x runs
                    // up the display. Row 288 shows x 0 and row 34 shows x 254.
                    const int k = 288 - row;
                    if (k >= 0 && k <= 254) source = col * frame_pitch + x0 + k;
                } else if (row >= 25 && row <= 253) {
                    source = (row - 25) * frame_pitch + x0 + 8 + col;
                }
                const uint16_t want = source < 0 ? 0 : rgb565_table[pixel_value(r.picture[source])];
                if (r.display[row * 240 + col] != want && ++mismatches <= 5)
                    ADD_FAILURE() << (landscape ? "landscape" : "portrait") << " at " << row << "," << col;
            }
    }
}

TEST_F(CardTest, SpritesEverySizeFlipAndClassOverTheBackground) {
    open("video_sprites");
    const HeadlessResult r = run(6, 1);
    ASSERT_TRUE(r.started);
    ASSERT_EQ(r.picture_width, 320);

    ReferenceVideo ref;
    ref.width = 320;
    ref.set_colours(0, words(0xE010, 16));
    ref.set_colours(256, words(0xE030, 64));
    // The address doesn't depend on i: the map is one entry repeated, so the background is the
    // same tile throughout.
    for (int i = 0; i < 1024; ++i) ref.vram[i] = word(0xE000);
    upload(ref, 0x1000, 0xE0B0, 16);
    upload(ref, 0x4000, 0xE300, 512);
    // Four words to a sprite, 64 sprites.
    for (int i = 0; i < 256; ++i) ref.satb[i] = word(0xE100 + 2 * i);
    // 320 dots at 7.16 MHz, one clock an access: 16 columns a line, every
    // entry searched.
    const SpriteFetch limit = sprite_fetch_limits(*ran);
    // The limits come from the machine under test, so they are held to fixed figures before the
    // model takes them. Otherwise a wrong limit would shape both pictures alike and go unseen.
    EXPECT_EQ(limit.searched, 64);
    EXPECT_EQ(limit.columns, 16);
    ref.searched = limit.searched;
    ref.columns = limit.columns;
    // Window 0-223: lines 0 to 222 are drawn.
    expect_lines(r, ref, 0, 223, "sprites");

    // What the card saw: the copy's done bit, one completion interrupt of
    // the one-shot table DMA, and the collision of sprites 0 and 1, in the
    // machine the run left.
    const uint8_t* ram = ran->memory.work_ram;
    EXPECT_EQ(ram[0x200] & 0x10, 0x10);
    EXPECT_EQ(ram[0x201], 1);
    // All three bits of the mask must be set; the others are ignored.
    EXPECT_EQ(ram[0x202] & 0x29, 0x29);
}

}  // namespace
