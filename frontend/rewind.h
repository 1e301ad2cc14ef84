// The rewind ring: the states of the last frames played, newest whole and
// each older one kept as the zstd-compressed difference (XOR) from its
// newer neighbour, so that a step back costs one decompression and the
// oldest can be dropped without touching the rest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class RewindRing {
public:
    // budget: the most the ring may hold, in bytes, the newest state included.
    explicit RewindRing(size_t budget = 64u << 20);
    ~RewindRing();
    RewindRing(const RewindRing&) = delete;
    RewindRing& operator=(const RewindRing&) = delete;

    // Keeps the state after a frame; the oldest go when the budget is spent.
    void push(const std::vector<uint8_t>& state);
    // The state one frame before the newest, which it replaces as the newest.
    // Returns false, leaving *state alone, when there is none.
    bool step_back(std::vector<uint8_t>* state);
    void clear();

    size_t frames() const;   // states held, the newest included
    size_t bytes() const;    // memory they take
    size_t budget() const { return budget_; }

private:
    size_t budget_;
    std::vector<uint8_t> newest_;
    std::deque<std::vector<uint8_t>> older_;   // front the oldest
    size_t older_bytes_ = 0;
    std::vector<uint8_t> scratch_;
    void* compressor_;
};
