/*
 * Writes colours through the ports and checks both places they land: the colour table, which keeps
 * the whole word, and the palette map that drawing reads, which keeps nine bits. Address bytes go
 * in before data bytes, because the data ports act on the current address.
 */
#include "machine/machine.h"
#include "video_fixture.h"

using VceTest = VideoTest;

// The map keeps each colour's nine bits; the handheld's pixel value drops
// the lowest blue bit.
TEST_F(VceTest, PixelValuesFromColours) {
    struct Case { int index; uint16_t colour; uint8_t pixel; };
    // Each pixel value is the colour shifted right by one: 0x0AA gives 0x55, and 0x001 gives 0.
    const Case cases[] = {{1, 0x1FF, 0xFF}, {2, 0x007, 0x03}, {3, 0x038, 0x1C},
                          {4, 0x1C0, 0xE0}, {5, 0x001, 0x00}, {257, 0x0AA, 0x55}};
    for (const Case& c : cases) {
        colour(c.index, c.colour);
        EXPECT_EQ(machine.vce.palette_map[c.index], c.colour) << c.colour;
        EXPECT_EQ(pixel_value(machine.vce.palette_map[c.index]), c.pixel) << c.colour;
    }
}

TEST_F(VceTest, ColourZeroIsSharedAndOnlyTheBorderOfTheSubPaletteZeroesReachesTheMap) {
    // The filler, set without the ports, shows which map entries later writes leave alone.
    std::fill(std::begin(machine.vce.palette_map), std::end(machine.vce.palette_map), 0x5A);
    colour(0, 0x1C0);
    for (int k = 0; k < 256; k += 16) EXPECT_EQ(machine.vce.palette_map[k], 0x1C0) << k;
    EXPECT_EQ(machine.vce.palette_map[256], 0x5A);
    colour(16, 0x1FF);
    colour(256, 0x1FF);
    colour(272, 0x1FF);
    EXPECT_EQ(machine.vce.colour_table[16], 0x1FF);
    EXPECT_EQ(machine.vce.palette_map[16], 0x1C0);
    EXPECT_EQ(machine.vce.palette_map[256], 0x1FF);   // the border colour
    EXPECT_EQ(machine.vce.palette_map[272], 0x5A);
}

TEST_F(VceTest, AddressSteppingAndReadBack) {
    vce_write(machine, 2, 0xFF);
    vce_write(machine, 3, 0xFF);
    EXPECT_EQ(machine.vce.colour_address, 0x1FF);
    vce_write(machine, 4, 0x12);
    EXPECT_EQ(machine.vce.colour_address, 0x1FF);
    // The high byte steps the address, here wrapping from 0x1FF to 0; the low byte alone does not.
    vce_write(machine, 5, 0xFF);
    EXPECT_EQ(machine.vce.colour_address, 0);
    EXPECT_EQ(machine.vce.colour_table[0x1FF], 0xFF12);
    EXPECT_EQ(machine.vce.palette_map[0x1FF], 0x112);   // bits 0-8 only
    vce_write(machine, 2, 0xFF);
    vce_write(machine, 3, 0x01);
    EXPECT_EQ(vce_read(machine, 4), 0x12);
    EXPECT_EQ(machine.vce.colour_address, 0x1FF);
    EXPECT_EQ(vce_read(machine, 5), 0xFF);
    EXPECT_EQ(machine.vce.colour_address, 0);
    // The wrap also zeroed the address's low byte, so 0 is expected.
    vce_write(machine, 3, 0xFE);   // only bit 0 of the byte counts
    EXPECT_EQ(machine.vce.colour_address, 0);
}
