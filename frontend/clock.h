// The clock the stand-ins play by: the wall clock on the desktop, and in
// headless runs a virtual clock that moves one emulated frame each time the
// host samples its input, so that what the devices do depends only on what
// the emulation did, never on how fast the host ran.
#pragma once
#include <cstdint>

// One emulated frame: 263 lines of 453 cycles at 7,160,000 Hz (16.64 ms).
constexpr uint64_t clock_frame_cycles = 453u * 263u;
constexpr uint64_t clock_cycles_per_second = 7160000;

// Nanoseconds: since the first call on the wall clock; since the last
// clock_use_virtual(true) on the virtual one. Any thread.
uint64_t clock_now_ns();

// Switches to the virtual clock (true), restarted at 0, or back to the wall
// clock (false). Call while no device is playing.
void clock_use_virtual(bool on);
bool clock_is_virtual();

// Moves the virtual clock on by one frame, exactly: after n calls it reads
// n x 119139 x 10^9 / 7160000 ns, truncated. Returns once every listener has
// done what became due (the headless wave device has reported the buffers
// that finished). Does nothing on the wall clock.
void advance_virtual_clock_one_frame();
uint64_t virtual_clock_frames();

// A listener runs on the advancing thread after each advance of the virtual
// clock. One at a time; nullptr removes it.
using ClockListener = void (*)();
void clock_set_advance_listener(ClockListener listener);
