// The three settings of the Video, Sound and Frames menus. Written by the
// window thread, read by the emulation thread; a value one frame old is fine,
// so relaxed loads and stores are enough.
#pragma once
#include <atomic>

extern std::atomic<int> landscape_mode;  // 1 landscape (initial), 0 portrait
extern std::atomic<int> sound_on;        // 1 on (initial), 0 off
extern std::atomic<int> frame_skip;      // 1, 2 (initial) or 4
