// The shell services on the desktop: message boxes, the menu bar, the
// full-screen switch, repainting and the frame pacing.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/clock.h"
#include "platform/desktop/internal.h"
#include "platform/shell.h"

namespace {

int desktop_message_box(const char* text, const char* caption, unsigned flags) {
    (void)flags;
    // Also on the standard error, so that a run from a terminal keeps a trace.
    std::fprintf(stderr, "%s: %s\n", caption, text);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
    return IDOK;
}

void desktop_menu_bar(int shown) { show_menu_bar_window(nullptr, shown); }

// A desktop has no taskbar of ours to hide: the window is the game's whole
// display either way, so the switch only has to be accepted.
void desktop_full_screen(int flags) { (void)flags; }

void desktop_invalidate() { invalidate_rect(nullptr, 0); }

// The machine runs at its own speed, 7,160,000 / (263 x 453) frames a second:
// each frame has a wall-clock deadline one period after the last, lengthened
// or shortened by a hair so that frames keep pace with the sound card. Falling
// more than a few frames behind starts the count afresh instead of racing
// to catch up; fast-forward skips the wait.
using Clock = std::chrono::steady_clock;
std::atomic<int64_t> next_deadline_ns{0};   // emulation thread only, atomic for the sanitizer's sake

void desktop_pace_frame() {
    const int64_t period = int64_t(clock_frame_cycles * 1000000000ull / clock_cycles_per_second);
    int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    int64_t deadline = next_deadline_ns.load(std::memory_order_relaxed);
    if (desktop_fast_forward_held() || deadline == 0 || now - deadline > 4 * period) {
        next_deadline_ns.store(now + period, std::memory_order_relaxed);
        return;
    }
    if (deadline > now) std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now));
    next_deadline_ns.store(deadline + period + desktop_wave_pace_ns(period), std::memory_order_relaxed);
}

const ShellBackend desktop_shell{desktop_message_box, desktop_menu_bar, desktop_full_screen,
                                 desktop_invalidate, desktop_pace_frame};

}  // namespace

void desktop_install_shell() {
    next_deadline_ns.store(0);
    set_shell_backend(&desktop_shell);
}

void desktop_uninstall_shell() { set_shell_backend(nullptr); }
