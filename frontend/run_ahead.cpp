#include "frontend/run_ahead.h"

void run_ahead(const Machine& from, Machine& ahead, const FrameInput& input, int frames, bool presented,
               void (*show)(void* context, const FrameOutput& frame), void* context) {
    if (frames <= 0) {
        if (presented) show(context, from.output);
        return;
    }
    copy_machine(ahead, from);
    FrameInput on = input;
    on.quit = false;
    for (int f = 0; f < frames; ++f) presented = run_frame(ahead, on).presented || presented;
    // A frame that presents nothing leaves the last finished picture in
    // place, so the newest is the one the copy holds now.
    if (presented) show(context, ahead.output);
}
