// The headless game display: an ordinary 240 x 320 RGB565 buffer in portrait
// geometry, readable by the runner and the tests.
#pragma once
#include <cstdint>

#include "frontend/gx.h"

GxBackend& headless_gx_backend();

// Row-major, 240 pixels per row, 320 rows.
const uint16_t* headless_display_memory();
// Fills the display memory with one value (tests use it to see what a
// presentation wrote).
void headless_display_fill(uint16_t value);
// Number of completed GXBeginDraw / GXEndDraw pairs.
int headless_draw_count();
// While set, GXBeginDraw yields no memory, as a lost display would.
void headless_display_withhold(bool withhold);
