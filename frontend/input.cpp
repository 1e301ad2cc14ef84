/*
 * Splits the sampled pad words: the first goes to pad, and as many after it as other_pads holds go
 * there.
 */
#include "frontend/input.h"

#include <cstring>

FrameInput frame_input(const uint16_t (&pads)[max_pads], bool quit, int frame_skip) {
    FrameInput input;
    input.pad = pads[0];
    std::memcpy(input.other_pads, pads + 1, sizeof input.other_pads);
    input.quit = quit;
    input.frame_skip = frame_skip;
    return input;
}
