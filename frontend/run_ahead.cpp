#include "frontend/run_ahead.h"

#include "machine/state.h"

int run_ahead(const FrameInput& input, int frames, bool presented, const std::vector<uint8_t>& state,
              void (*show)(void* context, const FrameOutput& frame), void* context, std::string* error) {
    FrameInput ahead = input;
    ahead.quit = false;
    for (int f = 0; f < frames; ++f) presented = run_frame(ahead).presented || presented;
    // A frame that presents nothing leaves the last finished picture in
    // place, so the newest is the one the machine holds now.
    if (presented) show(context, machine.output);
    if (frames <= 0) return 0;
    return load_state(state.data(), state.size(), BackupRamOnLoad::from_state, error);
}
