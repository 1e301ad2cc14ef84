// Our stand-in for the handheld's game display library: direct access to a
// 240 x 320 RGB565 display memory in portrait geometry, and the default
// direction keys of each orientation. The calls serve whichever backend is
// installed; the headless one is in force until a front end sets its own.
#pragma once
#include <cstdint>

constexpr unsigned GX_FULLSCREEN = 1;
constexpr int GX_NORMALKEYS = 2;
constexpr int GX_LANDSCAPEKEYS = 3;

constexpr int gx_display_width = 240;    // portrait columns
constexpr int gx_display_height = 320;   // portrait rows

struct GXDisplayProperties {
    uint32_t width;          // pixels across, portrait
    uint32_t height;         // pixels down, portrait
    int32_t cbxPitch;        // bytes from one pixel to its right neighbour
    int32_t cbyPitch;        // bytes from one pixel to the one below
    int32_t bits_per_pixel;  // 16
    uint32_t format;         // gx_format_rgb565
};
constexpr uint32_t gx_format_rgb565 = 1;

// 96 bytes; only the four direction codes lead a fixed layout. The button
// codes are filled in for completeness and read by nobody.
struct GXKeyList {
    int16_t vkUp;
    int16_t vkDown;
    int16_t vkLeft;
    int16_t vkRight;
    int16_t vk_buttons[4];   // I, II, Select, Run
    uint8_t reserved[80];
};
static_assert(sizeof(GXKeyList) == 96);

int GXOpenInput();
int GXOpenDisplay(void* window, unsigned flags);   // nonzero: the display is usable
GXDisplayProperties GXGetDisplayProperties();
GXKeyList GXGetDefaultKeys(int options);           // GX_NORMALKEYS or GX_LANDSCAPEKEYS
void* GXBeginDraw();                               // display pixel (0, 0), or null
int GXEndDraw();
int GXCloseDisplay();
int GXCloseInput();

// What a backend provides. begin_draw hands out the display memory (or null
// when there is none) until the matching end_draw; it is called on the
// emulation thread, the others on the window thread.
class GxBackend {
public:
    virtual ~GxBackend() = default;
    virtual int open_display(void* window) = 0;
    virtual void close_display() = 0;
    virtual GXDisplayProperties properties() = 0;
    virtual GXKeyList default_keys(int options) = 0;
    virtual uint16_t* begin_draw() = 0;
    virtual void end_draw() = 0;
};

// Installs a backend (null goes back to the headless one). The backend must
// outlive its use; install it before the display is opened.
void gx_set_backend(GxBackend* backend);
// The backend now in force.
GxBackend* gx_backend();

// The key list both backends report for either orientation: the arrows mean
// the same directions in portrait and landscape.
GXKeyList arrow_key_list();
