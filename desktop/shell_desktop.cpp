// The shell services on the desktop: message boxes (handed to the front
// end, which shows them in its window), the menu bar's showing, repainting,
// and the frame pacing with its pause.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "frontend/input.h"
#include "frontend/clock.h"
#include "desktop/internal.h"
#include "frontend/shell.h"

namespace {

std::atomic<BoxHandler> box_handler{nullptr};
std::atomic<bool> menu_shown{true};
std::atomic<uint32_t> wake_event{0};

std::mutex pace_lock;
std::condition_variable pace_signal;
bool pace_display = false;     // guarded by pace_lock
uint64_t refreshes = 0;        // guarded by pace_lock
bool paused = false;           // guarded by pace_lock

int desktop_message_box(const char* text, const char* caption, unsigned flags) {
    (void)flags;
    // Also on the standard error, so that a run from a terminal keeps a trace.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    if (BoxHandler h = box_handler.load()) h(text, caption);
    return IDOK;
}

void desktop_menu_bar(int shown) {
    menu_shown.store(shown != 0);
    desktop_wake();
}

// A desktop has no taskbar of ours to hide: the window is the game's whole
// display either way, so the switch only has to be accepted.
void desktop_full_screen(int flags) { (void)flags; }

void desktop_invalidate() { desktop_wake(); }

// The machine runs at its own speed, 7,160,000 / (263 x 453) frames a second.
// By the clock, each frame has a deadline one period after the last,
// lengthened or shortened by a hair so that frames keep pace with the sound
// card, and falling more than a few frames behind starts the count afresh instead of
// racing to catch up. By the display, each frame waits for the next
// refresh the window thread presented; a display at 59-61 Hz is within a
// few tenths of a percent of the machine, which the sound device absorbs.
// Fast-forward skips the wait; a pause holds the frame until it ends.
using Clock = std::chrono::steady_clock;
std::atomic<int64_t> next_deadline_ns{0};   // emulation thread only, atomic for the sanitizer's sake
uint64_t refreshes_seen = 0;                // emulation thread only

void desktop_pace_frame() {
    const int64_t period = int64_t(clock_frame_cycles * 1000000000ull / clock_cycles_per_second);
    std::unique_lock<std::mutex> held(pace_lock);
    pace_signal.wait(held, [] { return !paused || quit_requested.load(); });
    bool by_display = pace_display;
    if (by_display && !desktop_fast_forward_held()) {
        // Two periods at most: a window that stops refreshing (hidden,
        // minimised) falls back to the clock.
        pace_signal.wait_for(held, std::chrono::nanoseconds(2 * period),
                             [] { return refreshes != refreshes_seen || quit_requested.load(); });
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
        // A pause or an exit wakes the wait early.
        pace_signal.wait_for(held, std::chrono::nanoseconds(deadline - now),
                             [] { return paused || quit_requested.load(); });
    }
    next_deadline_ns.store(deadline + period + desktop_wave_pace_ns(period), std::memory_order_relaxed);
}

const ShellBackend desktop_shell{desktop_message_box, desktop_menu_bar, desktop_full_screen,
                                 desktop_invalidate, desktop_pace_frame};

}  // namespace

void desktop_set_box_handler(BoxHandler handler) { box_handler.store(handler); }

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

void desktop_set_paused(bool on) {
    {
        std::lock_guard<std::mutex> guard(pace_lock);
        paused = on;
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

uint32_t desktop_wake_event() { return wake_event.load(); }

void desktop_install_shell() {
    next_deadline_ns.store(0);
    menu_shown.store(true);
    {
        std::lock_guard<std::mutex> guard(pace_lock);
        paused = false;
        pace_display = false;
    }
    Uint32 type = SDL_RegisterEvents(1);
    wake_event.store(type == Uint32(-1) ? 0 : type);
    set_shell_backend(&desktop_shell);
}

void desktop_uninstall_shell() {
    set_shell_backend(nullptr);
    box_handler.store(nullptr);
    wake_event.store(0);
}
