/*
 * Keeps a run's recent states within a byte budget. Each push stores the XOR of the old and new
 * newest states, compressed, at the back of the queue, then trims from the front. A step back
 * undoes this: it unpacks the last difference and XORs it into the newest state, which turns it
 * into its older neighbour. As each difference needs the state after it, one that fails to
 * compress or unpack breaks the chain, and the ring is emptied.
 */
#include "frontend/rewind.h"

#include <cstring>
#include <zstd.h>

namespace {

// Level 1: a difference is mostly zeros, and every frame makes one.
constexpr int compression_level = 1;

// A word at a time; the two are of one size.
void xor_into(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
    size_t i = 0;
    for (; i + 8 <= dst.size(); i += 8) {
        uint64_t a, b;
        std::memcpy(&a, &dst[i], 8);
        std::memcpy(&b, &src[i], 8);
        a ^= b;
        std::memcpy(&dst[i], &a, 8);
    }
    // The tail when the size is no multiple of 8: of 19 bytes, two words cover 16 and this loop
    // the last 3.
    for (; i < dst.size(); ++i) dst[i] ^= src[i];
}

}  // namespace

RewindRing::RewindRing(size_t budget) : budget_(budget), compressor_(ZSTD_createCCtx()) {}

RewindRing::~RewindRing() { ZSTD_freeCCtx(static_cast<ZSTD_CCtx*>(compressor_)); }

void RewindRing::push(const std::vector<uint8_t>& state) {
    // States of one card are all of one size; another size starts afresh.
    if (!newest_.empty() && newest_.size() != state.size()) clear();
    // Without a compressor no difference is kept, so the ring holds just the newest state.
    if (!newest_.empty() && compressor_) {
        scratch_ = newest_;
        xor_into(scratch_, state);
        std::vector<uint8_t> packed(ZSTD_compressBound(scratch_.size()));
        const size_t n = ZSTD_compressCCtx(static_cast<ZSTD_CCtx*>(compressor_), packed.data(), packed.size(),
                                           scratch_.data(), scratch_.size(), compression_level);
        if (ZSTD_isError(n)) {
            clear();
        } else {
            packed.resize(n);
            packed.shrink_to_fit();
            older_bytes_ += packed.capacity();
            older_.push_back(std::move(packed));
        }
    }
    newest_ = state;
    // Stops when no difference is left, so the newest state stays even if it alone exceeds the
    // budget.
    while (!older_.empty() && bytes() > budget_) {
        older_bytes_ -= older_.front().capacity();
        older_.pop_front();
    }
}

bool RewindRing::step_back(std::vector<uint8_t>* state) {
    if (older_.empty()) return false;
    const std::vector<uint8_t>& packed = older_.back();
    scratch_.resize(newest_.size());
    const size_t n = ZSTD_decompress(scratch_.data(), scratch_.size(), packed.data(), packed.size());
    older_bytes_ -= packed.capacity();
    older_.pop_back();
    if (ZSTD_isError(n) || n != newest_.size()) {
        clear();
        return false;
    }
    // The difference is newest XOR older, so XOR with newest gives older.
    xor_into(newest_, scratch_);
    *state = newest_;
    return true;
}

void RewindRing::clear() {
    newest_.clear();
    older_.clear();
    older_bytes_ = 0;
}

size_t RewindRing::frames() const { return newest_.empty() ? 0 : older_.size() + 1; }

size_t RewindRing::bytes() const { return newest_.capacity() + scratch_.capacity() + older_bytes_; }
