// Where the handheld's display sits in the desktop window, and how window
// pixels map back to the handheld's client coordinates. Pure geometry, so
// that it can be checked without a window.
#pragma once
#include "frontend/handheld_view.h"

// The display seen the way a person holding the handheld sees it: upright
// in portrait (240 x 320), and in landscape turned back the quarter turn
// the presentation applies, so that the game stands upright (320 x 240).
constexpr int portrait_view_width = 240;
constexpr int portrait_view_height = 320;

struct ViewRect {
    int x, y;            // top-left corner in window pixels
    int width, height;   // view size times scale
    int scale;           // whole multiple, at least 1
};

// The console view: the display controller's whole picture at the
// console's 4:3 shape. The window is 320 x 240 at scale 1.
constexpr int console_view_width = 320;
constexpr int console_view_height = 240;

// The largest whole-multiple view that fits a window of w x h pixels,
// centred in it.
ViewRect view_rect(int window_width, int window_height, int landscape);

// Window pixel (wx, wy) to the handheld's client coordinates (0-239,
// 0-319). Returns 0 when the pixel lies outside the view.
int window_to_client(const ViewRect& view, int landscape, int wx, int wy, int* cx, int* cy);
