// The game display on the desktop: the emulation thread presents each
// finished picture into a display memory of its own and hands the whole
// frame over under a lock, with the native picture the display controller
// drew (the frame's picture, in the colour table's nine bits); the window
// thread copies the newest one out when it draws.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "desktop/internal.h"
#include "frontend/handheld_view.h"

namespace {

uint16_t drawing[display_pixels];      // emulation thread only
int drawn_landscape = -1;              // emulation thread only: drawing's way round
std::mutex handover_lock;
uint16_t handed_over[display_pixels];  // guarded by handover_lock
NativePicture handed_native;           // guarded by handover_lock
uint64_t frames_handed = 0;            // guarded by handover_lock
uint64_t frames_taken = 0;             // window thread only

}  // namespace

void desktop_present(const FrameOutput& frame, int landscape, int first_line, int last_line) {
    // Each way round covers its own part of the display: what the other
    // drew outside it goes.
    if (landscape != drawn_landscape) std::memset(drawing, 0, sizeof drawing);
    drawn_landscape = landscape;
    show_picture(frame, landscape, drawing);
    // The display window's lines, its last one included, as far as the
    // frame buffer has them, and its width centred in the buffer's rows.
    int width = std::clamp(frame.picture_width, 0, native_max_width);
    int from = std::clamp(first_line, 0, frame_rows);
    int to = std::clamp(last_line + 1, from, frame_rows);
    int x0 = (frame_pitch - width) / 2;
    {
        std::lock_guard<std::mutex> guard(handover_lock);
        std::memcpy(handed_over, drawing, sizeof drawing);
        handed_native.width = width;
        handed_native.lines = to - from;
        for (int y = from; y < to; ++y) {
            uint16_t* dst = handed_native.pixels + (y - from) * native_max_width;
            for (int x = 0; x < width; ++x) {
                int c = x0 + x;
                dst[x] = c >= 0 && c < frame_pitch ? frame.picture[y * frame_pitch + c] : 0;
            }
        }
        ++frames_handed;
    }
    desktop_wake();
}

int desktop_take_frame(uint16_t* display, NativePicture* native) {
    std::lock_guard<std::mutex> guard(handover_lock);
    if (frames_handed == frames_taken) return 0;
    std::memcpy(display, handed_over, sizeof handed_over);
    if (native) {
        native->width = handed_native.width;
        native->lines = handed_native.lines;
        for (int y = 0; y < handed_native.lines; ++y)
            std::memcpy(native->pixels + y * native_max_width, handed_native.pixels + y * native_max_width,
                        size_t(handed_native.width) * sizeof(uint16_t));
    }
    frames_taken = frames_handed;
    return 1;
}

uint64_t desktop_frames_presented() {
    std::lock_guard<std::mutex> guard(handover_lock);
    return frames_handed;
}

void desktop_clear_display() {
    std::lock_guard<std::mutex> guard(handover_lock);
    frames_taken = frames_handed;   // a frame handed over before this is not shown after it
    std::memset(drawing, 0, sizeof drawing);
}

