// Any bytes as a saved state, loaded into one of our cards while it runs.
// Random bytes almost never get past the checksum, and a state is mostly
// video memory, so the mutator works on one section of a state at a time
// (the header and the table count as one) and repairs the checksum after.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/fuzz/fuzz_harness.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A span of the state to mutate in place: a section, or the header and table.
struct Span {
    size_t start, length;
};

bool pick_span(const uint8_t* data, size_t size, std::minstd_rand& rng, Span* span)
{
    constexpr size_t header = 36, entry = 12;
    if (size < header + 4)
        return false;
    const uint32_t count = le32(data + 32);
    if (count == 0 || count > 64 || header + count * entry > size - 4)
        return false;
    const uint32_t pick = rng() % (count + 1);
    if (pick == count) {
        *span = {0, header + count * entry};
        return true;
    }
    const uint8_t* e = data + header + pick * entry;
    const size_t offset = le32(e + 4), length = le32(e + 8);
    if (length == 0 || offset > size - 4 || length > size - 4 - offset)
        return false;
    *span = {offset, length};
    return true;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    std::minstd_rand rng(seed);
    Span span;
    // One time in eight, or when the bytes are no state we can find our way
    // in, the whole input: lengths change, sections move.
    if (rng() % 8 == 0 || !pick_span(data, size, rng, &span))
        return LLVMFuzzerMutate(data, size, max_size);
    // Within a large section, a window of it: the fields at its start most
    // often, since that is where the small sections' fields and the large
    // ones' counters sit.
    size_t start = span.start, length = span.length;
    if (length > 64) {
        const size_t window = 1 + rng() % 64;
        const size_t at = rng() % 2 ? 0 : rng() % (length - window + 1);
        start += at;
        length = window;
    }
    LLVMFuzzerMutate(data + start, length, length);
    if (rng() % 16 != 0)
        fix_state_checksum(data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string fault = fuzz_state(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "state fuzzer: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}

// One section of the other state in place of this one's: states of ours
// share their layout, so the result is a state again, parts of two games.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t max_out_size, unsigned int seed)
{
    std::minstd_rand rng(seed);
    const size_t size = size1 < max_out_size ? size1 : max_out_size;
    std::memcpy(out, data1, size);
    Span span;
    if (pick_span(out, size, rng, &span) && span.start + span.length <= size2)
        std::memcpy(out + span.start, data2 + span.start, span.length);
    fix_state_checksum(out, size);
    return size;
}
