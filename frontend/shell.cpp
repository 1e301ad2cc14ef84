/*
 * Forwards each shell service to the installed backend, or to the headless one while none is set,
 * and starts the program's detached threads. The backend is looked up anew on each call, so a
 * change takes effect from the next one. Threads share one locked count, raised before a start and
 * lowered at its end, on which an orderly exit waits.
 */
#include "frontend/shell.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "frontend/shell_headless.h"

static std::atomic<const ShellBackend*> active_backend{nullptr};

static const ShellBackend& backend() {
    const ShellBackend* b = active_backend.load(std::memory_order_acquire);
    return b ? *b : headless_shell_backend;
}

void set_shell_backend(const ShellBackend* b) {
    // Release here pairs with acquire in backend(), so a thread that sees the pointer also sees
    // the record filled in. Null brings the headless backend back.
    active_backend.store(b, std::memory_order_release);
}

int message_box(const char* text, const char* caption, unsigned flags) {
    return backend().message_box(text, caption, flags);
}

// Threads run detached, as nobody waits for a run; a count lets an orderly
// exit wait all the same. The record is never destroyed, so a thread still
// running while the program exits finds it intact.
struct ThreadCount {
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
};

static ThreadCount& thread_count() {
    static ThreadCount* count = new ThreadCount;
    return *count;
}

int create_thread(ThreadEntry entry, void* parameter) {
    ThreadCount& count = thread_count();
    {
        std::lock_guard<std::mutex> hold(count.lock);
        // Counted before the thread exists: counted inside it, a wait_for_threads called right
        // after could see 0 and return too early.
        ++count.running;
    }
    try {
        std::thread([entry, parameter, &count] {
            entry(parameter);
            std::lock_guard<std::mutex> hold(count.lock);
            --count.running;
            count.finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread was made to lower the count, so it is taken back here.
        std::lock_guard<std::mutex> hold(count.lock);
        --count.running;
        return 0;
    }
    return 1;
}

void wait_for_threads() {
    ThreadCount& count = thread_count();
    std::unique_lock<std::mutex> hold(count.lock);
    count.finished.wait(hold, [&count] { return count.running == 0; });
}

void show_menu_bar() { backend().menu_bar(1); }
void hide_menu_bar() { backend().menu_bar(0); }

int full_screen(int flags) {
    backend().full_screen(flags);
    return 1;
}

void invalidate() { backend().invalidate(); }
void pace_frame() { backend().pace_frame(); }
