#include "video_fixture.h"

using VceTest = VideoTest;

TEST_F(VceTest, PixelValuesFromColours) {
    struct Case { int index; uint16_t colour; uint8_t pixel; };
    const Case cases[] = {{1, 0x1FF, 0xFF}, {2, 0x007, 0x03}, {3, 0x038, 0x1C},
                          {4, 0x1C0, 0xE0}, {5, 0x001, 0x00}, {257, 0x0AA, 0x55}};
    for (const Case& c : cases) {
        colour(c.index, c.colour);
        EXPECT_EQ(palette_map[c.index], c.pixel) << c.colour;
    }
}

TEST_F(VceTest, ColourZeroIsSharedAndOnlyTheBorderOfTheSubPaletteZeroesReachesTheMap) {
    std::memset(palette_map, 0x5A, sizeof palette_map);
    colour(0, 0x1C0);
    for (int k = 0; k < 256; k += 16) EXPECT_EQ(palette_map[k], 0xE0) << k;
    EXPECT_EQ(palette_map[256], 0x5A);
    colour(16, 0x1FF);
    colour(256, 0x1FF);
    colour(272, 0x1FF);
    EXPECT_EQ(colour_table[16], 0x1FF);
    EXPECT_EQ(palette_map[16], 0xE0);
    EXPECT_EQ(palette_map[256], 0xFF);   // the border colour
    EXPECT_EQ(palette_map[272], 0x5A);
}

TEST_F(VceTest, AddressSteppingAndReadBack) {
    vce_write(2, 0xFF);
    vce_write(3, 0xFF);
    EXPECT_EQ(colour_address, 0x1FF);
    vce_write(4, 0x12);
    EXPECT_EQ(colour_address, 0x1FF);
    vce_write(5, 0xFF);
    EXPECT_EQ(colour_address, 0);
    EXPECT_EQ(colour_table[0x1FF], 0xFF12);
    EXPECT_EQ(palette_map[0x1FF], 0x89);   // bits 1-8 only
    vce_write(2, 0xFF);
    vce_write(3, 0x01);
    EXPECT_EQ(vce_read(4), 0x12);
    EXPECT_EQ(colour_address, 0x1FF);
    EXPECT_EQ(vce_read(5), 0xFF);
    EXPECT_EQ(colour_address, 0);
    vce_write(3, 0xFE);   // only bit 0 of the byte counts
    EXPECT_EQ(colour_address, 0);
}
