#include "frontend/input.h"

#include "frontend/settings.h"
#include "frontend/gx.h"
#include "frontend/keys.h"
#include "frontend/shell.h"

KeyList key_list{{VK_UP}, {VK_DOWN}, {VK_LEFT}, {VK_RIGHT}};
std::atomic<int> stylus_i{0};
std::atomic<int> stylus_ii{0};
std::atomic<int> quit_requested{0};
uint8_t other_pads[4] = {};

static bool held(int vk) {
    return (GetAsyncKeyState(vk) & 0xFF00) != 0;
}

uint32_t poll_input() {
    // The frame has ended and its sound gone out: wait for its time (or
    // advance the virtual clock) before the keys of the next one are read.
    pace_frame();
    begin_key_sample();
    constexpr auto relaxed = std::memory_order_relaxed;
    uint32_t result = 0;
    if (held(key_list.vk_down.load(relaxed))) result |= 0x40;
    if (held(key_list.vk_up.load(relaxed))) result |= 0x10;
    if (held(key_list.vk_left.load(relaxed))) result |= 0x80;
    if (held(key_list.vk_right.load(relaxed))) result |= 0x20;
    if (held(VK_APP3) || stylus_i.load(relaxed)) result |= 0x01;
    if (held(VK_APP4) || stylus_ii.load(relaxed)) result |= 0x02;
    if (held(VK_APP5)) result |= 0x04;
    if (held(VK_F23)) result |= 0x08;
    if (held(VK_APP1) || quit_requested.load(relaxed)) result |= quit_bit;
    return result;
}

int fetch_key_list() {
    GXKeyList keys = GXGetDefaultKeys(landscape_mode.load(std::memory_order_relaxed) == 1
                                          ? GX_LANDSCAPEKEYS
                                          : GX_NORMALKEYS);
    // Only the four direction codes are ever read, so only they are kept.
    key_list.vk_up.store(keys.vkUp, std::memory_order_relaxed);
    key_list.vk_down.store(keys.vkDown, std::memory_order_relaxed);
    key_list.vk_left.store(keys.vkLeft, std::memory_order_relaxed);
    key_list.vk_right.store(keys.vkRight, std::memory_order_relaxed);
    return 1;
}

void pen_down(uint16_t x, uint16_t y) {
    // One band of rows is live, chosen by the orientation at the tap.
    bool live = landscape_mode.load(std::memory_order_relaxed) == 1
                    ? y <= 40
                    : (y >= 253 && y <= 320);
    if (!live || x > 240)
        return;
    if (x <= 160)
        stylus_i.store(1, std::memory_order_relaxed);
    if (x >= 81)
        stylus_ii.store(1, std::memory_order_relaxed);
}

void pen_up() {
    stylus_i.store(0, std::memory_order_relaxed);
    stylus_ii.store(0, std::memory_order_relaxed);
}
