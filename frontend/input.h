// Sampling of the handheld's keys and stylus into joypad 1, once per frame.
#pragma once
#include <atomic>
#include <cstdint>

constexpr uint32_t quit_bit = 0x10000;

// The four direction codes of the display library's default key list for
// the orientation in force when it was last fetched. Both threads refresh
// it; each code is one atomic, so no code is ever read half written.
struct KeyList {
    std::atomic<int16_t> vk_up;
    std::atomic<int16_t> vk_down;
    std::atomic<int16_t> vk_left;
    std::atomic<int16_t> vk_right;
};
extern KeyList key_list;

// 1 while the stylus holds a zone that presses button I or II.
extern std::atomic<int> stylus_i;
extern std::atomic<int> stylus_ii;

// Set by a front end that wants the run to end as if the quit key were held
// (an orderly exit that still writes the backup RAM); cleared at each run start.
extern std::atomic<int> quit_requested;

// Pads 2-5 of the frame being sampled, set by a key backend that has them
// when poll_input starts a sample (emulation thread only).
extern uint8_t other_pads[4];

// Pad byte in bits 0-7 (I, II, Select, Run, Up, Right, Down, Left), quit_bit.
uint32_t poll_input();
// Fills key_list for landscape_mode; returns 1.
int fetch_key_list();

// Stylus at client position (x, y) of the 240 x 320 window.
void pen_down(uint16_t x, uint16_t y);
void pen_up();
