/*
 * Turns a window's size and the picture options into a source and a destination rectangle, and in
 * reverse gives the window size for a whole scale. Both directions share one width formula, so
 * they agree on the picture's shape. Nothing is kept between calls.
 */
#include "desktop/picture.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int usual_width = 256, usual_lines = 240;

// Window pixels across for w picture pixels of a picture width x lines
// wide, at s window rows a line (s may be fractional).
double across(const PictureOptions& o, int w, int width, int lines, double s) {
    if (o.aspect == aspect_square) return w * s;
    return double(w) * s * 4.0 * lines / (3.0 * width);
}

}  // namespace

PictureLayout picture_layout(int window_width, int window_height, int width, int lines, const PictureOptions& o) {
    PictureLayout l;
    width = std::max(width, 1);
    lines = std::max(lines, 1);
    // At least one line and one column survive any crop, so the divisions below never meet zero.
    int cut_lines = std::clamp(o.crop_lines, 0, (lines - 1) / 2);
    int cut_columns = o.crop_sides ? std::min(crop_side_columns, (width - 1) / 2) : 0;
    l.src_x = cut_columns;
    l.src_y = cut_lines;
    l.src_w = width - 2 * cut_columns;
    l.src_h = lines - 2 * cut_lines;
    double per_line = across(o, l.src_w, width, lines, 1.0);   // window pixels across at one row a line
    // The tighter direction wins: 256 x 240 at 4:3 in a 1000 x 720 window gives min(3, 3.125) = 3.
    double fit = std::min(double(window_height) / l.src_h, double(window_width) / per_line);
    if (o.scaling == scaling_sharp) {
        double f = std::max(fit, 1.0 / l.src_h);
        l.h = std::max(1, int(std::lround(l.src_h * f)));
        l.w = std::max(1, int(std::lround(per_line * f)));
        l.w = std::min(l.w, std::max(window_width, 1));
        l.h = std::min(l.h, std::max(window_height, 1));
        l.ky = std::max(1, l.h / l.src_h);
        l.kx = std::max(1, l.w / l.src_w);
        // In that window w is 960 but 256 * 3 is 768, so smoothing is needed.
        l.smooth = l.w != l.src_w * l.kx || l.h != l.src_h * l.ky;
    } else {
        // The tiny addition keeps a fit rounded just under a whole number from losing a multiple.
        int s = std::max(1, int(std::floor(fit + 1e-9)));
        l.h = l.src_h * s;
        l.w = int(std::lround(per_line * s));
        l.kx = l.ky = s;
    }
    // Negative when the picture at one row a line outgrows the window.
    l.x = (window_width - l.w) / 2;
    l.y = (window_height - l.h) / 2;
    return l;
}

void picture_window_size(const PictureOptions& o, int scale, int* width, int* height) {
    int cut_lines = std::clamp(o.crop_lines, 0, usual_lines / 2 - 1);
    int cut_columns = o.crop_sides ? crop_side_columns : 0;
    *height = (usual_lines - 2 * cut_lines) * scale;
    *width = int(std::lround(across(o, usual_width - 2 * cut_columns, usual_width, usual_lines, scale)));
}
