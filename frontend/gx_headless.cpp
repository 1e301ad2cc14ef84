/*
 * Keeps a display in static memory that outlives each draw, so a picture can be read back after
 * end_draw(). The backend's methods and the free functions share that buffer, the draw counter and
 * the withhold flag. Opening succeeds at once, and closing leaves the pixels as they were.
 */
#include "frontend/gx_headless.h"

#include <algorithm>
#include <atomic>

namespace {

uint16_t display_memory[gx_display_width * gx_display_height];
std::atomic<int> draws{0};
std::atomic<bool> withheld{false};

class HeadlessGx final : public GxBackend {
public:
    int open_display(void*) override { return 1; }
    void close_display() override {}
    GXDisplayProperties properties() override {
        // Pitches are in bytes: 2 to the right and 480 down, so pixel (1, 2) starts at byte 962.
        return {gx_display_width, gx_display_height, 2, 2 * gx_display_width, 16, gx_format_rgb565};
    }
    GXKeyList default_keys(int) override { return arrow_key_list(); }
    uint16_t* begin_draw() override { return withheld.load(std::memory_order_relaxed) ? nullptr : display_memory; }
    void end_draw() override { draws.fetch_add(1, std::memory_order_relaxed); }
};

HeadlessGx headless;

}  // namespace

GxBackend& headless_gx_backend() { return headless; }
const uint16_t* headless_display_memory() { return display_memory; }
void headless_display_fill(uint16_t value) { std::fill(std::begin(display_memory), std::end(display_memory), value); }
int headless_draw_count() { return draws.load(std::memory_order_relaxed); }
void headless_display_withhold(bool withhold) { withheld.store(withhold, std::memory_order_relaxed); }

