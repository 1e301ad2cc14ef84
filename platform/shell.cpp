/*
 * Routes window and message calls to a replaceable backend, and starts threads that one later call
 * joins together.
 */
#include "platform/shell.h"

#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/headless/shell_headless.h"

static std::atomic<const ShellBackend*> active_backend{nullptr};

// Null selects the headless backend, so calls work before any backend is set. The acquire load
// pairs with the release store, so writes made to a backend before it was set are visible here.
static const ShellBackend& backend() {
    const ShellBackend* b = active_backend.load(std::memory_order_acquire);
    return b ? *b : headless_shell_backend;
}

void set_shell_backend(const ShellBackend* b) {
    active_backend.store(b, std::memory_order_release);
}

int message_box(const char* text, const char* caption, unsigned flags) {
    return backend().message_box(text, caption, flags);
}

// Threads are kept so that an orderly exit can wait for them; runs are
// rare, so the list stays short.
static std::mutex threads_lock;
static std::vector<std::thread> threads;

int create_thread(ThreadEntry entry, void* parameter) {
    std::lock_guard<std::mutex> hold(threads_lock);
    try {
        threads.emplace_back([entry, parameter] { entry(parameter); });
    } catch (const std::system_error&) {
        // A failed start adds nothing to the list, so 0 leaves nothing to join.
        return 0;
    }
    return 1;
}

void wait_for_threads() {
    std::vector<std::thread> finishing;
    {
        std::lock_guard<std::mutex> hold(threads_lock);
        // The joins run outside the lock, so a thread still finishing can call create_thread
        // without deadlock; what it adds is left for a later call.
        finishing.swap(threads);
    }
    for (std::thread& t : finishing)
        if (t.joinable())
            t.join();
}

void show_menu_bar() { backend().menu_bar(1); }
void hide_menu_bar() { backend().menu_bar(0); }

int full_screen(int flags) {
    backend().full_screen(flags);
    return 1;
}

void invalidate() { backend().invalidate(); }
void pace_frame() { backend().pace_frame(); }
