// The settings of the Video, Sound and Frames menus in force for a window
// and the runs it starts. The window owns them and writes them on its
// thread; the emulation thread of its run reads them. A value one frame old
// is fine, so relaxed loads and stores are enough.
#pragma once
#include <atomic>
#include <cstdint>

#include "io/joypad.h"

// A JoypadSetup in one word: two bits a port, then the adapter and the
// country.
constexpr uint32_t pack_setup(const JoypadSetup& s) {
    uint32_t v = 0;
    for (int p = 0; p < joypad_ports; ++p) v |= uint32_t(s.device[p]) << (2 * p);
    return v | uint32_t(s.adapter) << 10 | uint32_t(s.turbografx) << 11;
}
constexpr JoypadSetup unpack_setup(uint32_t v) {
    JoypadSetup s;
    for (int p = 0; p < joypad_ports; ++p) s.device[p] = PortDevice((v >> (2 * p)) & 3);
    s.adapter = (v >> 10) & 1;
    s.turbografx = (v >> 11) & 1;
    return s;
}

struct RunSettings {
    std::atomic<int> landscape{1};    // 1 landscape (initial), 0 portrait
    std::atomic<int> sound{1};        // 1 on (initial), 0 off
    std::atomic<int> frame_skip{2};   // 1, 2 (initial) or 4
    // What is plugged in (pack_setup), the mouse's pixels a count, and the
    // card's bit order (a CardBits), which a run takes as it starts.
    std::atomic<uint32_t> joypad{pack_setup(JoypadSetup{})};
    std::atomic<int> mouse_scale{1};
    std::atomic<int> card_bits{0};
    // The console's sprites per line (1) or every sprite (0), taken at each
    // frame.
    std::atomic<int> sprite_limit{1};
    // The sound's rate, chosen at start-up: each run's machine and device.
    std::atomic<unsigned> sample_rate{48000};
    // The channels the player left out of the mix (the Sound window's mute
    // and solo), taken at each frame.
    std::atomic<unsigned> muted_channels{0};
};
