// Prints figures; asserts nothing.
//  1. Frames per second of video_sprites.pce (full background, 64 sprites of
//     every size) run headless at "1/1".
//  2. Host time per drawn frame, by part, on the same card's data with a
//     fine scroll and a raster split at line 100 (two bands per frame).
#include <chrono>
#include <cstdio>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "frontend/handheld_view.h"
#include "machine/cartridge.h"
#include "headless/session.h"
#include "video/background.h"
#include "video/present.h"
#include "video/scanline.h"
#include "video/sprites.h"
#include "video/vce.h"
#include "video/vdc.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void reg(Machine& m, int r, uint16_t v) {
    vdc_write(m, 0, static_cast<uint8_t>(r));
    vdc_write(m, 2, static_cast<uint8_t>(v));
    vdc_write(m, 3, static_cast<uint8_t>(v >> 8));
}

}  // namespace

int main() {
    const std::string card = std::string(MAROVANE_CARDS_DIR) + "/video_sprites.pce";
    std::ifstream in(card, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (image.size() != 8192) {
        std::printf("video_bench: %s: card not built\n", card.c_str());
        return 1;
    }

    HeadlessOptions options;
    options.frames = 600;
    options.frame_skip = 1;
    options.sound = 0;
    const HeadlessResult r = headless_run(card, options);
    std::printf("video_sprites.pce at 1/1: %d frames presented in %.3f s: %.0f frames/s (%.1fx real time)\n",
                r.frames_presented, r.wall_seconds, r.frames_presented / r.wall_seconds,
                r.emulated_seconds / r.wall_seconds);

    // The run's memories, filled the way the card fills them.
    const std::unique_ptr<Machine> owned = std::make_unique<Machine>();
    Machine& machine = *owned;
    machine.vdc = Vdc{};
    machine.render = Renderer{};
    mark_caches_dirty(machine.render);
    fill_rgb565_table();
    auto word = [&](int address) { return static_cast<uint16_t>(image[address - 0xE000] | image[address - 0xDFFF] << 8); };
    for (int i = 0; i < 1024; ++i) machine.vdc.vram[i] = word(0xE000);
    for (int i = 0; i < 16; ++i) machine.vdc.vram[0x1000 + i] = word(0xE0B0 + 2 * i);
    for (int i = 0; i < 512; ++i) machine.vdc.vram[0x4000 + i] = word(0xE300 + 2 * i);
    for (int i = 0; i < 256; ++i) machine.scan.satb[i] = word(0xE100 + 2 * i);
    sprite_table_written(machine);
    for (int i = 0; i < 16; ++i) machine.vce.colour_table[i] = word(0xE010 + 2 * i), update_palette_map(machine.vce, i);
    for (int i = 0; i < 64; ++i) machine.vce.colour_table[256 + i] = word(0xE030 + 2 * i), update_palette_map(machine.vce, 256 + i);
    reg(machine, 9, 0x00);
    reg(machine, 11, 0x27);
    reg(machine, 5, 0xC0);
    machine.scan.last_line = 223;

    const int frames = 2000;
    static uint16_t display[handheld_pixels];
    double background = 0, sprites = 0, present = 0;
    for (int f = 0; f < frames; ++f) {
        for (int band = 0; band < 2; ++band) {
            const int from = band ? 100 : 0, to = band ? 223 : 100;
            reg(machine, 7, static_cast<uint16_t>(band ? 5 + f : 3));
            reg(machine, 8, static_cast<uint16_t>(f & 0x1FF));
            auto t0 = clock_type::now();
            render_sprites(machine, from, to, 0);
            sprites += seconds_since(t0);
            t0 = clock_type::now();
            render_background(machine, from, to - 1);
            background += seconds_since(t0);
            t0 = clock_type::now();
            render_sprites(machine, from, to, 1);
            sprites += seconds_since(t0);
        }
        auto t0 = clock_type::now();
        present_frame(machine);
        show_picture(machine.output, 1, display);
        present += seconds_since(t0);
    }
    std::printf("per drawn frame (320 x 223, two bands, 64 sprites): background %.1f us, sprites %.1f us, "
                "presentation %.1f us, total %.1f us (%.0f frames/s of drawing alone)\n",
                1e6 * background / frames, 1e6 * sprites / frames, 1e6 * present / frames,
                1e6 * (background + sprites + present) / frames,
                frames / (background + sprites + present));
    return 0;
}
