// The game display on the desktop: the emulation thread draws into a
// display memory of its own between GXBeginDraw and GXEndDraw; GXEndDraw
// hands the whole frame over under a lock, and the window thread copies the
// newest one out when it draws the window.
#include <cstring>
#include <mutex>

#include "platform/desktop/internal.h"
#include "platform/gx.h"

namespace {

uint16_t drawing[display_pixels];     // emulation thread only
std::mutex handover_lock;
uint16_t handed_over[display_pixels];  // guarded by handover_lock
uint64_t frames_handed = 0;            // guarded by handover_lock
uint64_t frames_taken = 0;             // window thread only
uint64_t clears_requested = 0;         // guarded by handover_lock
uint64_t clears_done = 0;              // emulation thread only

class DesktopGx : public GxBackend {
public:
    int open_display(void* window) override { return window ? 1 : 0; }
    void close_display() override {}
    GXDisplayProperties properties() override {
        return GXDisplayProperties{gx_display_width, gx_display_height, 2, 2 * gx_display_width, 16,
                                   gx_format_rgb565};
    }
    // The arrow keys are the directions whichever way the picture is turned.
    GXKeyList default_keys(int) override { return arrow_key_list(); }
    uint16_t* begin_draw() override {
        uint64_t wanted;
        {
            std::lock_guard<std::mutex> guard(handover_lock);
            wanted = clears_requested;
        }
        if (wanted != clears_done) {
            std::memset(drawing, 0, sizeof drawing);
            clears_done = wanted;
        }
        return drawing;
    }
    void end_draw() override {
        std::lock_guard<std::mutex> guard(handover_lock);
        std::memcpy(handed_over, drawing, sizeof drawing);
        ++frames_handed;
    }
};

DesktopGx desktop_gx;

}  // namespace

int desktop_take_frame(uint16_t* dst) {
    std::lock_guard<std::mutex> guard(handover_lock);
    if (frames_handed == frames_taken) return 0;
    std::memcpy(dst, handed_over, sizeof handed_over);
    frames_taken = frames_handed;
    return 1;
}

void desktop_clear_display() {
    std::lock_guard<std::mutex> guard(handover_lock);
    ++clears_requested;
    frames_taken = frames_handed;   // a frame handed over before the fill is not shown after it
}

void desktop_install_gx() { gx_set_backend(&desktop_gx); }
void desktop_uninstall_gx() { gx_set_backend(nullptr); }
