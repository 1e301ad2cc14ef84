/*
 * Answers key queries from a script sorted by frame and a frame counter. The backend's
 * begin_sample moves the counter on, and key queries after it look up the entry in force at that
 * frame. The counter and the quit frame are atomic, but the script is a plain vector that must not
 * change while keys are being asked for.
 */
#include "frontend/keys_headless.h"

#include <algorithm>
#include <atomic>

#include "frontend/input.h"

static std::vector<HeadlessPress> script;
static std::atomic<int> quit_from{-1};
// Index of the frame being sampled; -1 before the first sample.
static std::atomic<int> current_frame{-1};

void headless_keys_script(const std::vector<HeadlessPress>& presses, int quit_frame) {
    script = presses;
    // Stable, so of two entries for the same frame the one given last stays last and wins in
    // held_pad_bits.
    std::stable_sort(script.begin(), script.end(),
                     [](const HeadlessPress& a, const HeadlessPress& b) { return a.frame < b.frame; });
    quit_from.store(quit_frame, std::memory_order_relaxed);
    current_frame.store(-1, std::memory_order_relaxed);
}

int headless_keys_frames_sampled() {
    return current_frame.load(std::memory_order_relaxed) + 1;
}

static void headless_begin_sample() {
    current_frame.fetch_add(1, std::memory_order_relaxed);
}

static uint8_t held_pad_bits(int frame) {
    uint8_t bits = 0;
    for (const HeadlessPress& p : script) {
        // The order by frame lets the search stop here: with entries at 10 and 20, frame 15 gets
        // the first one's bits and frame 5 gets 0.
        if (p.frame > frame)
            break;
        bits = p.pad_bits;
    }
    return bits;
}

// The pad bit a key stands for; directions follow the key list in force.
static uint8_t pad_bit_of(int vk) {
    switch (vk) {
    case VK_APP3: return 0x01;
    case VK_APP4: return 0x02;
    case VK_APP5: return 0x04;
    case VK_F23: return 0x08;
    default: break;
    }
    // Collected with |= because the key list may give one code to several directions.
    uint8_t bits = 0;
    if (vk == key_list.vk_up.load(std::memory_order_relaxed)) bits |= 0x10;
    if (vk == key_list.vk_right.load(std::memory_order_relaxed)) bits |= 0x20;
    if (vk == key_list.vk_down.load(std::memory_order_relaxed)) bits |= 0x40;
    if (vk == key_list.vk_left.load(std::memory_order_relaxed)) bits |= 0x80;
    return bits;
}

static int16_t headless_key_state(int vk) {
    int frame = current_frame.load(std::memory_order_relaxed);
    // Nothing is held before the first sample, not even the quit key.
    if (frame < 0)
        return 0;
    if (vk == VK_APP1) {
        int q = quit_from.load(std::memory_order_relaxed);
        return (q >= 0 && frame >= q) ? key_held : int16_t(0);
    }
    return (held_pad_bits(frame) & pad_bit_of(vk)) ? key_held : int16_t(0);
}

const KeyBackend headless_key_backend = {headless_key_state, headless_begin_sample};
