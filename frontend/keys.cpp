/*
 * Routes key queries to the installed backend through one atomic pointer, falling back to the
 * headless script while that pointer is null.
 */
#include "frontend/keys.h"

#include <atomic>

#include "frontend/keys_headless.h"

static std::atomic<const KeyBackend*> active_backend{nullptr};

static const KeyBackend& backend() {
    const KeyBackend* b = active_backend.load(std::memory_order_acquire);
    return b ? *b : headless_key_backend;
}

void set_key_backend(const KeyBackend* b) {
    // Release pairs with the acquire in backend(): a thread that sees the new pointer also sees
    // the record behind it filled in.
    active_backend.store(b, std::memory_order_release);
}

int16_t GetAsyncKeyState(int vk) {
    return backend().key_state(vk);
}

void begin_key_sample() {
    const KeyBackend& b = backend();
    if (b.begin_sample)
        b.begin_sample();
}
