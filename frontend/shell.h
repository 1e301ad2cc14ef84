// Our stand-in for the handheld's shell and window services: message boxes,
// threads, the menu bar, the full-screen taskbar switch, repainting and the
// frame pacing, each forwarded to the backend in force.
#pragma once
#include <cstdint>

constexpr unsigned MB_OK = 0;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr int IDOK = 1;

constexpr int SHFS_SHOWTASKBAR = 1;
constexpr int SHFS_HIDETASKBAR = 2;

// Shows text under caption; the headless backend prints "caption: text" to
// stderr. Returns the button chosen (IDOK).
int message_box(const char* text, const char* caption, unsigned flags);

// Starts entry(parameter) on a thread of its own at once. Returns 1, or 0
// when the thread cannot be made. Nobody reads the exit code.
using ThreadEntry = uint32_t (*)(void* parameter);
int create_thread(ThreadEntry entry, void* parameter);
// Waits for every thread create_thread started (for an orderly exit).
void wait_for_threads();

void show_menu_bar();
void hide_menu_bar();
// SHFS_HIDETASKBAR or SHFS_SHOWTASKBAR; returns 1.
int full_screen(int flags);
// Repaints the main window's whole client area (black while idle).
void invalidate();
// Called once per emulated frame: waits until the frame is due (desktop) or
// advances the virtual clock by one frame (headless).
void pace_frame();

struct ShellBackend {
    int (*message_box)(const char* text, const char* caption, unsigned flags);
    void (*menu_bar)(int shown);
    void (*full_screen)(int flags);
    void (*invalidate)();
    void (*pace_frame)();
};

// Installs a backend; the headless one is in force until a front end sets
// its own. The record must outlive its use.
void set_shell_backend(const ShellBackend* backend);
