/*
 * Fits the handheld's picture into the window and maps window pixels back to it; window_to_client
 * needs the rectangle view_rect made for the same landscape value.
 */
#include "desktop/view.h"

#include <algorithm>

ViewRect view_rect(int window_width, int window_height, int landscape) {
    int vw = landscape ? portrait_view_height : portrait_view_width;
    int vh = landscape ? portrait_view_width : portrait_view_height;
    // Division rounds down: 1000 x 700 in landscape gives min(3, 2) = 2, a 640 x 480 view at (180,
    // 110). In a window too small for scale 1, x or y turns negative.
    int scale = std::max(1, std::min(window_width / vw, window_height / vh));
    ViewRect r;
    r.scale = scale;
    r.width = vw * scale;
    r.height = vh * scale;
    r.x = (window_width - r.width) / 2;
    r.y = (window_height - r.height) / 2;
    return r;
}

int window_to_client(const ViewRect& view, int landscape, int wx, int wy, int* cx, int* cy) {
    if (wx < view.x || wy < view.y || wx >= view.x + view.width || wy >= view.y + view.height)
        return 0;
    int vx = (wx - view.x) / view.scale;
    int vy = (wy - view.y) / view.scale;
    if (landscape) {
        *cx = landscape_source_column(vx, vy);
        *cy = landscape_source_row(vx, vy);
    } else {
        *cx = vx;
        *cy = vy;
    }
    return 1;
}
