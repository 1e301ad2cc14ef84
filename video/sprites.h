// Sprite renderer, pattern cache and the sprite mask.
#pragma once
#include <cstdint>

struct Machine;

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
