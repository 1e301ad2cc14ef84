/*
 * Forwards the display calls to one backend, looked up afresh on each call through an atomic
 * pointer, with the headless backend serving while that pointer is null. The input calls touch no
 * backend and just report success. The arrow key list is built here so that backends can share it.
 */
#include "frontend/gx.h"

#include <atomic>

#include "frontend/gx_headless.h"
#include "frontend/keys.h"

namespace {
std::atomic<GxBackend*> installed{nullptr};

GxBackend& current() {
    GxBackend* b = installed.load(std::memory_order_acquire);
    return b ? *b : headless_gx_backend();
}
}  // namespace

// The release store pairs with the acquire load in current(), so a thread that sees the pointer
// also sees the backend as built.
void gx_set_backend(GxBackend* backend) { installed.store(backend, std::memory_order_release); }
GxBackend* gx_backend() { return &current(); }

GXKeyList arrow_key_list() {
    GXKeyList keys{};
    keys.vkUp = VK_UP;
    keys.vkDown = VK_DOWN;
    keys.vkLeft = VK_LEFT;
    keys.vkRight = VK_RIGHT;
    keys.vk_buttons[0] = VK_APP3;
    keys.vk_buttons[1] = VK_APP4;
    keys.vk_buttons[2] = VK_APP5;
    keys.vk_buttons[3] = VK_F23;
    return keys;
}

// Hardware buttons reach us through the key backend whatever happens here.
int GXOpenInput() { return 1; }
int GXCloseInput() { return 1; }

int GXOpenDisplay(void* window, unsigned) { return current().open_display(window); }
int GXCloseDisplay() {
    current().close_display();
    return 1;
}
GXDisplayProperties GXGetDisplayProperties() { return current().properties(); }
GXKeyList GXGetDefaultKeys(int options) { return current().default_keys(options); }
void* GXBeginDraw() { return current().begin_draw(); }
int GXEndDraw() {
    current().end_draw();
    return 1;
}
