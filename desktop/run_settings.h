// The settings of the Video, Sound and Frames menus in force for a window
// and the runs it starts. The window owns them and writes them on its
// thread; the emulation thread of its run reads them. A value one frame old
// is fine, so relaxed loads and stores are enough.
#pragma once
#include <atomic>

struct RunSettings {
    std::atomic<int> landscape{1};    // 1 landscape (initial), 0 portrait
    std::atomic<int> sound{1};        // 1 on (initial), 0 off
    std::atomic<int> frame_skip{2};   // 1, 2 (initial) or 4
    // The sound's rate, chosen at start-up: each run's machine and device.
    std::atomic<unsigned> sample_rate{48000};
};
