// Any bytes as the program in bank 0 of a one-bank card whose vectors are
// always sound, so that the search goes into what programs do to the devices
// rather than into where a random reset vector lands.
#include <cstdlib>

#include "tests/fuzz/fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> card = program_card(data, size);
    if (fuzz_run_card(card.data(), card.size(), int(size & 1)) != fuzz_frames)
        std::abort();
    return 0;
}
