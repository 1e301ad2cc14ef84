// Any bytes as a card image, through the real chain.
#include <cstdlib>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both orientations: one byte more or less in the skipped header turns it.
    // Bytes that are no card image are refused with the reason; whatever a
    // card does, the quit key ends the run on time.
    const int frames = fuzz_run_card(data, size, int(size & 1));
    if (frames != fuzz_frames && frames != -1)
        std::abort();
    return 0;
}
