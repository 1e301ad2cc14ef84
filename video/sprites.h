// Sprite renderer, pattern cache and the sprite mask.
#pragma once
#include <cstdint>

struct Machine;
struct MachineState;

// One entry of the sprite table, its four words decoded as the renderer
// draws it.
struct SpriteAttributes {
    int y, x;          // the top-left corner's line and column on the picture
    int pattern;       // the first pattern, less the low bits the size takes
    int palette;       // 0-15, among the sprite palettes
    int columns;       // 16-pixel columns: 1 or 2
    int blocks;        // 16-line blocks: 1, 2 or 4 (the height code 2 shows 4)
    bool hflip, vflip;
    int sprite_class;  // 1: in front of the background, 0: behind it
};

constexpr SpriteAttributes decode_sprite(const uint16_t* e) {
    const uint16_t attr = e[3];
    const int wide = (attr >> 8) & 1;
    const int code = (attr >> 12) & 3;
    const int blocks = (code | (code >> 1)) + 1;
    return {(e[0] & 0x3FF) - 64,
            (e[1] & 0x3FF) - 32,
            ((e[2] >> 1) & ~(wide + 2 * (blocks - 1))) & 0x3FF,
            attr & 15,
            wide + 1,
            blocks,
            (attr & 0x0800) != 0,
            (attr & 0x8000) != 0,
            (attr >> 7) & 1};
}

// What the controller has time for on a line, in the present mode: it
// fetches the next line's sprites in the blank after the current one, so
// the wider the display (and the slower its VRAM accesses) the fewer. It
// searches the lowest-numbered `searched` table entries and fetches at most
// `columns` 16-pixel pattern columns (a 32-wide sprite takes two). The
// console's figures: without the limit (FrameInput::sprite_limit) the
// picture shows every sprite, but the controller takes its time as on the
// console.
struct SpriteFetch {
    int searched;
    int columns;
};
SpriteFetch sprite_fetch_limits(const MachineState& m);
// The 16-pixel sprite pattern columns the controller fetches for window row
// `row` after the limit, whatever the setting: 0 with sprites off, in burst
// mode or outside the window.
int sprite_columns_fetched(const Machine& m, int row);
// The line advance before window row `row`, where the controller fetches its
// sprites: the overflow bit when they are more than it can fetch (never
// without the limit). Returns whether that asks for an interrupt (CR bit 1).
bool fetch_row_sprites(Machine& m, int row);

// One class of sprites over rows first to end - 1; a band's class 1 is drawn
// after its class 0.
void render_sprites(Machine& m, int first, int end, int sprite_class);
void decode_pattern(Machine& m, int pattern);
// scan.satb has been written: the next band finds its sprites' rows afresh.
void sprite_table_written(Machine& m);

// The six row blitters: one 16-pixel pattern column of one sprite over
// `lines` lines. dst is the frame_buffer pixel of the column's first pixel on
// the first line, planes the first plane row to draw in vram (the other
// planes 16, 32 and 48 words on), packed its two packed half rows in
// pattern_cache, pal the sprite's 16 palette_map entries, step +1 or -1 (a
// vertically flipped sprite walks its rows upwards). The masked ones write
// only where the sprite_mask byte is at most rank; the marking ones set it to
// rank wherever they write.
void blit_plain(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines, int step);
void blit_plain_flipped(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                        int step);
void blit_masked(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines, int step,
                 uint8_t* mask, uint8_t rank);
void blit_masked_flipped(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                         int step, uint8_t* mask, uint8_t rank);
void blit_marking(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                  int step, uint8_t* mask, uint8_t rank);
void blit_marking_flipped(uint16_t* dst, const uint16_t* planes, const uint32_t* packed, const uint16_t* pal, int lines,
                          int step, uint8_t* mask, uint8_t rank);
