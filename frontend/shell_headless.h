// The shell services of a run without a window: message boxes go to stderr,
// the menu bar and taskbar are only remembered, frames are paced by the
// virtual clock.
#pragma once
#include "frontend/shell.h"

extern const ShellBackend headless_shell_backend;

// What the headless shell was last asked, for tests.
struct HeadlessShellState {
    int menu_bar_shown;
    int taskbar_hidden;
    int invalidations;
    int message_boxes;
};
HeadlessShellState headless_shell_state();
void reset_headless_shell();
