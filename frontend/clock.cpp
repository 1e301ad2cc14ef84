/*
 * Tells time either from a steady wall clock or from a count of emulated frames, as one atomic
 * flag selects, and runs the listener only after the count has moved, so it already reads the new
 * time.
 */
#include "frontend/clock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<bool> virtual_mode{false};
std::atomic<uint64_t> frames{0};
std::atomic<ClockListener> listener{nullptr};

uint64_t wall_ns() {
    using namespace std::chrono;
    static const steady_clock::time_point origin = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now() - origin).count());
}

}  // namespace

uint64_t clock_now_ns() {
    if (!virtual_mode.load()) return wall_ns();
    // Whole seconds and the rest apart, so the product cannot overflow.
    uint64_t cycles = frames.load() * clock_frame_cycles;
    // After 61 frames, 7267479 cycles give 1 whole second and 107479 left over, so 1015011033 ns.
    return cycles / clock_cycles_per_second * 1000000000u +
           cycles % clock_cycles_per_second * 1000000000u / clock_cycles_per_second;
}

void clock_use_virtual(bool on) {
    // Zeroed before the flag is set, so a reader that sees the switch cannot start from an old
    // count.
    frames.store(0);
    virtual_mode.store(on);
}

bool clock_is_virtual() { return virtual_mode.load(); }

void advance_virtual_clock_one_frame() {
    if (!virtual_mode.load()) return;
    frames.fetch_add(1);
    if (ClockListener l = listener.load()) l();
}

uint64_t virtual_clock_frames() { return frames.load(); }

void clock_set_advance_listener(ClockListener l) { listener.store(l); }
