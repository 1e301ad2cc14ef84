// Background renderer and its tile cache.
#pragma once
#include <cstdint>

void render_background(int first, int last);
void decode_tile(int tile);
