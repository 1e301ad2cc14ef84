// The desktop's messages for the player (handed to the window, which shows
// them in a box of its own), the menu bar's showing, waking the window
// thread, and the frame pacing.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "desktop/internal.h"
#include "machine/clocks.h"

namespace {

std::atomic<BoxHandler> box_handler{nullptr};
std::atomic<bool> menu_shown{true};
std::atomic<uint32_t> wake_event{0};

std::mutex pace_lock;
std::condition_variable pace_signal;
bool pace_display = false;     // guarded by pace_lock
uint64_t refreshes = 0;        // guarded by pace_lock
bool stopping = false;         // guarded by pace_lock

// The machine runs at its own speed, cpu_clock / (the frame's cycles) frames a
// second: 60.05 for frames of 262 lines, 59.83 for 263.
// By the clock, each frame has a deadline one period after the last,
// lengthened or shortened by a hair so that frames keep pace with the sound
// card, and falling more than a few frames behind starts the count afresh instead of
// racing to catch up. By the display, each frame waits for the next
// refresh the window thread presented; a display at 59-61 Hz is within a
// few tenths of a percent of the machine, which the sound device absorbs.
// Fast-forward skips the wait.
using Clock = std::chrono::steady_clock;
std::atomic<int64_t> next_deadline_ns{0};   // emulation thread only, atomic for the sanitizer's sake
uint64_t refreshes_seen = 0;                // emulation thread only
std::atomic<int32_t> paced_cycles{short_frame_lines * cycles_per_line};

}  // namespace

double desktop_frame_rate() { return cpu_clock / double(paced_cycles.load(std::memory_order_relaxed)); }

void desktop_pace_frame(int32_t frame_cycles) {
    paced_cycles.store(frame_cycles, std::memory_order_relaxed);
    const int64_t period = int64_t(cycles_to_periods(uint64_t(frame_cycles), 1000000000ull));
    std::unique_lock<std::mutex> held(pace_lock);
    if (stopping) return;
    bool by_display = pace_display;
    if (by_display && !desktop_fast_forward_held()) {
        // Two periods at most: a window that stops refreshing (hidden,
        // minimised) falls back to the clock.
        pace_signal.wait_for(held, std::chrono::nanoseconds(2 * period),
                             [] { return refreshes != refreshes_seen || stopping; });
        refreshes_seen = refreshes;
        next_deadline_ns.store(0, std::memory_order_relaxed);
        return;
    }
    held.unlock();
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    int64_t deadline = next_deadline_ns.load(std::memory_order_relaxed);
    if (desktop_fast_forward_held() || deadline == 0 || now - deadline > 4 * period) {
        next_deadline_ns.store(now + period, std::memory_order_relaxed);
        return;
    }
    if (deadline > now) {
        held.lock();
        // The end of the run wakes the wait early.
        pace_signal.wait_for(held, std::chrono::nanoseconds(deadline - now), [] { return stopping; });
    }
    next_deadline_ns.store(deadline + period + desktop_wave_pace_ns(period), std::memory_order_relaxed);
}

void desktop_set_box_handler(BoxHandler handler) { box_handler.store(handler); }

void desktop_message(const std::string& text, const char* caption) {
    // Also on the standard error, so that a run from a terminal keeps a trace.
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    if (BoxHandler h = box_handler.load()) h(text.c_str(), caption);
}

void desktop_show_menu_bar(bool shown) {
    menu_shown.store(shown);
    desktop_wake();
}

bool desktop_menu_bar_shown() { return menu_shown.load(); }

void desktop_pace_by_display(bool on) {
    std::lock_guard<std::mutex> guard(pace_lock);
    pace_display = on;
}

void desktop_display_refreshed() {
    {
        std::lock_guard<std::mutex> guard(pace_lock);
        ++refreshes;
    }
    pace_signal.notify_all();
}

void desktop_stop_pacing(bool on) {
    {
        std::lock_guard<std::mutex> guard(pace_lock);
        stopping = on;
    }
    pace_signal.notify_all();
}

void desktop_wake() {
    uint32_t type = wake_event.load();
    if (type == 0) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    SDL_PushEvent(&e);
}

void desktop_start_services() {
    next_deadline_ns.store(0);
    menu_shown.store(true);
    {
        std::lock_guard<std::mutex> guard(pace_lock);
        stopping = false;
        pace_display = false;
    }
    Uint32 type = SDL_RegisterEvents(1);
    wake_event.store(type == Uint32(-1) ? 0 : type);
}

void desktop_stop_services() {
    box_handler.store(nullptr);
    wake_event.store(0);
}
