// How the console's picture is laid out in the window: its shape (the
// television's 4:3, or square pixels), the lines and columns cropped off its
// edges, whole multiples or a sharp fill, and the scanline look. Pure
// geometry, so that it can be checked without a window.
#pragma once

enum Aspect : int { aspect_tv = 0, aspect_square = 1 };
enum Scaling : int { scaling_integer = 0, scaling_sharp = 1 };

// The crops offered: lines off the top and the bottom, each.
constexpr int crop_line_choices[] = {0, 8, 16};
// The columns a cropped side loses.
constexpr int crop_side_columns = 8;
// The scanline strengths offered, in percent darker; 0 is off.
constexpr int scanline_choices[] = {0, 25, 50, 75};

struct PictureOptions {
    int aspect = aspect_tv;
    int scaling = scaling_integer;
    int crop_lines = 0;     // per edge: 0, 8 or 16
    int crop_sides = 0;     // 1: crop_side_columns off the left and the right
    int scanlines = 0;      // percent darker, 0 to 100; 0 is off

    bool operator==(const PictureOptions&) const = default;
};

struct PictureLayout {
    // The part of the native picture shown.
    int src_x = 0, src_y = 0, src_w = 0, src_h = 0;
    // Where it goes in the window.
    int x = 0, y = 0, w = 0, h = 0;
    // Whole multiples: with integer scaling each line is ky window rows
    // high; with the sharp fill the picture is first made kx by ky times
    // larger by repeating pixels, then smoothed once to w x h.
    int kx = 1, ky = 1;
    bool smooth = false;   // a smooth step follows (the fill, off whole sizes)
};

// The picture of width x lines (its whole display window) in a window of
// window_width x window_height. At 4:3 the whole picture, before any crop,
// takes the television's shape; cropping takes pixels away without
// changing their shape. Centred; never smaller than one pixel a pixel
// (at least one line a line).
PictureLayout picture_layout(int window_width, int window_height, int width, int lines, const PictureOptions& o);

// The window for the console's usual 256 x 240 picture at whole multiple
// scale.
void picture_window_size(const PictureOptions& o, int scale, int* width, int* height);

// Whether window row r of a line drawn ky rows high is darkened by the
// scanline look: the second row of each pair, none at one row a line.
inline bool scanline_row(int r, int ky) { return ky >= 2 && (r & 1) == 1; }
// The scanline look needs each line a whole number of rows high, at least
// two: a fill whose height came out otherwise would smear its rows into
// uneven bands, so it goes without.
inline bool scanlines_fit(const PictureLayout& l) { return l.ky >= 2 && l.h == l.src_h * l.ky; }
