/*
 * Implements the shell backend for runs without a window by noting each request in an atomic
 * counter or flag, which tests read and reset. Pacing a frame moves the virtual clock instead of
 * waiting. The values are independent of each other, so relaxed access is enough.
 */
#include "frontend/shell_headless.h"

#include <atomic>
#include <cstdio>

#include "frontend/clock.h"

static std::atomic<int> menu_bar_shown{1};
static std::atomic<int> taskbar_hidden{0};
static std::atomic<int> invalidations{0};
static std::atomic<int> message_boxes{0};

static int headless_message_box(const char* text, const char* caption, unsigned) {
    message_boxes.fetch_add(1, std::memory_order_relaxed);
    // A null string is printed as empty, since %s must not be given one.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

static void headless_menu_bar(int shown) {
    menu_bar_shown.store(shown, std::memory_order_relaxed);
}

static void headless_full_screen(int flags) {
    if (flags & SHFS_HIDETASKBAR)
        taskbar_hidden.store(1, std::memory_order_relaxed);
    // Tested second, so showing wins when both bits are set: flags 3 stores 1, then 0. With
    // neither bit the old value stays.
    if (flags & SHFS_SHOWTASKBAR)
        taskbar_hidden.store(0, std::memory_order_relaxed);
}

static void headless_invalidate() {
    invalidations.fetch_add(1, std::memory_order_relaxed);
}

// Headless runs keep no time of their own: each frame moves the virtual
// clock, which the headless wave device plays by.
static void headless_pace_frame() {
    advance_virtual_clock_one_frame();
}

const ShellBackend headless_shell_backend = {
    headless_message_box, headless_menu_bar, headless_full_screen,
    headless_invalidate, headless_pace_frame,
};

HeadlessShellState headless_shell_state() {
    // Four separate loads: a request made on another thread meanwhile may show in one value and
    // not in another.
    return {menu_bar_shown.load(std::memory_order_relaxed),
            taskbar_hidden.load(std::memory_order_relaxed),
            invalidations.load(std::memory_order_relaxed),
            message_boxes.load(std::memory_order_relaxed)};
}

void reset_headless_shell() {
    // These must match the initial values above, so that a reset equals a fresh start.
    menu_bar_shown = 1;
    taskbar_hidden = 0;
    invalidations = 0;
    message_boxes = 0;
}
