// Sprite renderer, pattern cache and the sprite mask.
#pragma once
#include <cstdint>

extern uint8_t sprite_mask[424 * 256];
extern uint8_t low_sprites_drawn;

void render_sprites(int first, int end, int sprite_class);
void decode_pattern(int pattern);
