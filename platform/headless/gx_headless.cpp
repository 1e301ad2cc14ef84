/*
 * Keeps the game display as a plain array, so that drawing needs no window and the pixels can be
 * read back afterwards. Frames are drawn in place: begin_draw hands out the same memory each time
 * and end_draw only counts. The count and the withhold switch are atomic but the pixels have no
 * lock, so fill or read them only while nothing is drawing.
 */
#include "platform/headless/gx_headless.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/keys.h"

namespace {

uint16_t display_memory[gx_display_width * gx_display_height];
std::atomic<int> draws{0};
std::atomic<bool> withheld{false};

class HeadlessGx final : public GxBackend {
public:
    int open_display(void*) override { return 1; }
    void close_display() override {}
    GXDisplayProperties properties() override {
        return {gx_display_width, gx_display_height, 2, 2 * gx_display_width, 16, gx_format_rgb565};
    }
    GXKeyList default_keys(int options) override { return headless_default_keys(options); }
    // A null pointer here plays a display that refuses to be drawn on.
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

GXKeyList headless_default_keys(int) {
    GXKeyList keys;
    // Leaves zero in whatever is not set below.
    std::memset(&keys, 0, sizeof keys);
    keys.vkUp = VK_UP;
    keys.vkDown = VK_DOWN;
    keys.vkLeft = VK_LEFT;
    keys.vkRight = VK_RIGHT;
    keys.vk_buttons[0] = VK_APP3;
    keys.vk_buttons[1] = VK_APP4;
    keys.vk_buttons[2] = VK_APP5;
    keys.vk_buttons[3] = VK_F23;
    return keys;
}
