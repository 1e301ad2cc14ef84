/*
 * Runs each frame through the debugger on the run's thread and lets the windows look at and steer
 * it from theirs. One lock covers the debugger, the machine's copy and the flags that end a wait;
 * the run holds it while it executes, so a window's call gets in between frames or during a stop.
 * At a stop the run copies the machine, publishes a pointer to the real one and sleeps until go_on
 * or released is set. Reads go to the copy, while writes go to the stopped machine and then renew
 * the copy.
 */
#include "desktop/debug_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "cpu/memory.h"
#include "desktop/internal.h"
#include "machine/machine.h"
#include "video/sprites.h"
#include "video/vce.h"

namespace {

std::mutex lock;
std::condition_variable wake;
Debugger debugger;
std::unique_ptr<Machine> copy;
Machine* stopped_machine = nullptr;   // the run's machine while it waits at a stop
// These two are atomic so that the window thread can set or test them without waiting for a frame
// that holds the lock.
std::atomic<bool> windows_open{false};
std::atomic<bool> stopped{false};
bool go_on = false;
bool released = false;
std::chrono::steady_clock::time_point last_copy{};

// Under the lock.
void take_copy(const Machine& m) {
    // Made at the first copy and reused after that; until then debug_read returns false.
    if (!copy) copy = std::make_unique<Machine>();
    copy_machine(*copy, m);
    last_copy = std::chrono::steady_clock::now();
}

}  // namespace

const FrameOutput& debug_session_frame(void*, Machine& m, const FrameInput& input) {
    std::unique_lock<std::mutex> hold(lock);
    released = false;
    for (;;) {
        // After a go or a step the loop comes back here with the same input, to carry on with the
        // unfinished frame.
        const DebugRun r = debugger.run(m, input);
        if (r.frame_done) {
            // A copy for the windows now and then, not at every fast-forwarded frame.
            if (windows_open.load() && std::chrono::steady_clock::now() - last_copy > std::chrono::milliseconds(30))
                take_copy(m);
            return m.output;
        }
        // Stopped: the windows read the machine as it stands, and the
        // window stays responsive while this thread waits.
        take_copy(m);
        desktop_show_frame_so_far(*copy);
        // Set only for the length of the wait. A null pointer is how the step and the writes know
        // that the machine is running and must be left alone.
        stopped_machine = &m;
        stopped.store(true);
        // Cleared at each stop, because debug_go sets it even while the game runs and an old
        // request would skip this wait.
        go_on = false;
        desktop_wake();
        // The quit key is looked at now and then.
        while (!go_on && !released && !desktop_quit_held()) wake.wait_for(hold, std::chrono::milliseconds(20));
        stopped_machine = nullptr;
        stopped.store(false);
        // A release or the quit key ended the wait. The output is marked as having no picture and
        // no sound, since the frame was not finished.
        if (!go_on) {
            // The run ends inside the frame.
            m.output.stopped = true;
            m.output.presented = false;
            m.output.sample_frames = 0;
            return m.output;
        }
    }
}

void debug_session_release() {
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
    }
    // Notified after the lock is dropped, so the woken thread need not wait for it again.
    wake.notify_all();
}

void debug_session_set_windows_open(bool open) { windows_open.store(open); }

int debug_session_prepare(const std::string& symbols, const std::string& break_at, std::string* error) {
    std::lock_guard<std::mutex> hold(lock);
    if (!symbols.empty() && debugger.symbols.load_file(symbols, error) < 0) return 0;
    if (!break_at.empty()) {
        uint16_t address;
        // The labels are loaded before this, so break_at may name one of them.
        if (!parse_address(break_at, &debugger.symbols, &address)) {
            *error = "--break " + break_at + ": neither an address nor a label";
            return 0;
        }
        Breakpoint b;
        b.all.push_back({Condition::execute, address});
        debugger.add(b);
    }
    return 1;
}

void debug_break() {
    std::lock_guard<std::mutex> hold(lock);
    debugger.pause();
}

void debug_go() {
    {
        std::lock_guard<std::mutex> hold(lock);
        go_on = true;
    }
    wake.notify_all();
}

void debug_step(StepKind kind) {
    {
        std::lock_guard<std::mutex> hold(lock);
        // A step starts from the machine as it stands, so it is ignored unless the run waits at a
        // stop.
        if (!stopped_machine) return;
        debugger.step(kind, *stopped_machine);
        go_on = true;
    }
    wake.notify_all();
}

bool debug_stopped() { return stopped.load(); }

// The callback runs with the lock held: it must not call a function here that takes it, and the
// run can't go on until it returns.
bool debug_read(const std::function<void(const Machine&, const Debugger&)>& read) {
    std::lock_guard<std::mutex> hold(lock);
    if (!copy) return false;
    read(*copy, debugger);
    return true;
}

void debug_change(const std::function<void(Debugger&)>& change) {
    std::lock_guard<std::mutex> hold(lock);
    change(debugger);
}

bool debug_poke_memory(DebugMemory memory, uint32_t index, unsigned value) {
    // Passed on before the lock is taken, since debug_poke takes it itself.
    if (memory == DebugMemory::cpu_view) return index <= 0xFFFF && value <= 0xFF && debug_poke(uint16_t(index), uint8_t(value));
    std::lock_guard<std::mutex> hold(lock);
    if (!stopped_machine) return false;
    Machine& m = *stopped_machine;
    switch (memory) {
    case DebugMemory::work_ram:
        if (index >= sizeof m.memory.work_ram || value > 0xFF) return false;
        m.memory.work_ram[index] = uint8_t(value);
        break;
    case DebugMemory::backup_ram:
        if (index >= sizeof m.backup.backup_ram || value > 0xFF) return false;
        m.backup.backup_ram[index] = uint8_t(value);
        break;
    case DebugMemory::vram:
        if (index > 0xFFFF || value > 0xFFFF) return false;
        m.vdc.vram[index] = uint16_t(value);
        // A tile is 16 words and a sprite pattern 64, so word 0x1234 marks tile 0x123 and pattern
        // 0x48 for decoding again.
        m.render.tile_dirty[index >> 4] = 1;
        m.render.pattern_dirty[index >> 6] = 1;
        break;
    case DebugMemory::sprite_table:
        if (index >= 256 || value > 0xFFFF) return false;
        m.scan.satb[index] = uint16_t(value);
        sprite_table_written(m);
        break;
    case DebugMemory::colour_table:
        if (index >= 512 || value > 0x1FF) return false;
        m.vce.colour_table[index] = uint16_t(value);
        update_palette_map(m.vce, int(index));
        break;
    default:
        return false;
    }
    // The windows read the copy, and the waiting run makes no new one, so without this the change
    // would not show.
    take_copy(m);
    return true;
}

bool debug_poke(uint16_t address, uint8_t value) {
    std::lock_guard<std::mutex> hold(lock);
    if (!stopped_machine) return false;
    // Through the page table as the processor would write, without
    // reaching a device.
    Machine& m = *stopped_machine;
    // The table has an entry for each 8 KB page: address 0x2345 is offset 0x345 of entry 1. A null
    // entry has no memory to write, and the write is refused.
    if (uint8_t* block = m.map.page_write_table[address >> 13]) block[address & 0x1FFF] = value;
    else return false;
    take_copy(m);
    return true;
}
