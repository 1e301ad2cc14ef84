/*
 * Runs a card without a window and gathers what came of it. headless_run sets up the process-wide
 * card path, data folder and display, then hands run_cartridge the callbacks of HeadlessDriver:
 * start may load a state, input supplies the pad and ends the run, output collects pictures and
 * passes sound events to DeviceModel. The model decides in emulated time which blocks would have
 * been heard, so the recording does not depend on how fast the host runs.
 */
#include "platform/headless/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "host/emulation.h"
#include "host/display.h"
#include "host/states.h"
#include "machine/settings.h"
#include "platform/clock.h"
#include "platform/gx.h"
#include "platform/headless/gx_headless.h"
#include "platform/headless/keys_headless.h"
#include "platform/headless/shell_headless.h"
#include "platform/headless/wave_headless.h"
#include "platform/keys.h"
#include "platform/shell.h"
#include "platform/wave_out.h"
#include "video/present.h"

// A fresh folder under $TMPDIR (or /tmp) that only this run uses.
static std::string make_temporary_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/marovane-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards; an empty result tells the caller that it failed.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

namespace {

// The handheld's wave device as the headless runs model it, in emulated
// time: a block offered while fewer than six are in flight is queued to
// play 50 ms after the last (or from now, when the queue ran dry), and the
// clock moves one frame at each key sample. A block is kept once the clock
// has passed its end; blocks still queued when the run ends never played.
class DeviceModel {
public:
    explicit DeviceModel(bool sound_on, bool recording) : sound_on_(sound_on), recording_(recording) {}

    void take(const SoundOutput& sound) {
        for (int e = 0; e < sound.event_count; ++e) {
            const SoundEvent& event = sound.events[e];
            for (int n = 0; n < event.count; ++n) {
                // The order of the events matters, since each key sample moves the clock on and
                // may free places in the queue for the blocks offered after it.
                if (event.key_sample) advance();
                else offer(sound.blocks[event.block]);
            }
        }
    }

    std::vector<int16_t> recording;

private:
    // Bytes per second of 22050 Hz 16-bit stereo, and the length of a block.
    static constexpr uint64_t bytes_per_second = 22050 * 4;
    static constexpr uint64_t block_ns = uint64_t(submit_bytes) * 1000000000u / bytes_per_second;

    static uint64_t frame_ns(uint64_t frames) {
        uint64_t cycles = frames * clock_frame_cycles;
        // Whole seconds and the remainder are converted apart, because cycles * 1000000000 would
        // overflow 64 bits beyond about 18.4 billion cycles. With 250 cycles at 100 a second, 2
        // whole seconds come first and the remaining 50 cycles give the other half second.
        return cycles / clock_cycles_per_second * 1000000000u +
               cycles % clock_cycles_per_second * 1000000000u / clock_cycles_per_second;
    }

    void offer(const int16_t* block) {
        // A block dropped here leaves last_end_ alone, so it takes up no playing time.
        if (!sound_on_ || queue_.size() >= size_t(max_queued_buffers)) return;
        // With the last block ending at 80 ms, one offered at 60 ms starts at 80; offered at 100
        // ms it starts at 100, after a gap that the recording does not show.
        const uint64_t start = std::max(frame_ns(frames_), last_end_);
        last_end_ = start + block_ns;
        queue_.push_back({last_end_, std::vector<int16_t>(block, block + submit_values)});
    }

    void advance() {
        ++frames_;
        const uint64_t now = frame_ns(frames_);
        while (!queue_.empty() && queue_.front().end_ns <= now) {
            // Whole stereo frames only: the block's lone last value never plays.
            if (recording_) {
                const std::vector<int16_t>& b = queue_.front().values;
                recording.insert(recording.end(), b.begin(), b.begin() + (submit_values / 2) * 2);
            }
            queue_.pop_front();
        }
    }

    struct Queued {
        uint64_t end_ns;
        std::vector<int16_t> values;
    };
    bool sound_on_, recording_;
    uint64_t frames_ = 0, last_end_ = 0;
    std::deque<Queued> queue_;
};

struct HeadlessDriver {
    explicit HeadlessDriver(const HeadlessOptions& o) : options(o), device(o.sound != 0, o.record_sound) {}

    const HeadlessOptions& options;
    DeviceModel device;
    std::vector<uint16_t> picture;
    int picture_width = 0;
    int frames_presented = 0;
    int frames_sampled = 0;

    std::vector<std::string> state_errors;
    bool state_not_loaded = false;

    static int start(void* context) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        if (d.options.load_state.empty()) return 1;
        std::string error;
        if (read_state_file(d.options.load_state, BackupRamOnLoad::keep_live, &error)) return 1;
        d.state_errors.push_back(error);
        d.state_not_loaded = true;
        return 0;
    }

    static FrameInput input(void* context) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        const int frame = d.frames_sampled++;
        // Saves are written before this frame's input is handed over; a failed one is noted and
        // the run goes on.
        for (const HeadlessStateSave& save : d.options.save_states) {
            std::string error;
            if (save.frame == frame && !write_state_file(save.path, &error)) d.state_errors.push_back(error);
        }
        FrameInput in;
        // The last entry in list order that has come due wins and holds until another does: with
        // entries for frames 10 and 20, frame 15 gets the first and frame 25 the second. The list
        // must therefore be in rising frame order.
        for (const HeadlessPress& press : d.options.presses)
            if (press.frame <= frame) in.pad = press.pad_bits;
        in.quit = frame >= d.options.frames;
        in.frame_skip = d.options.frame_skip;
        in.sound = d.options.sound != 0;
        return in;
    }

    static void output(void* context, const FrameOutput& frame) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        if (frame.presented) {
            ++d.frames_presented;
            show_picture(frame, d.options.landscape);
            if (d.options.capture_picture) {
                // Each presented picture replaces the one before, leaving the final one for the
                // result; the full buffer is copied whatever the picture's width.
                d.picture.assign(frame.picture, frame.picture + frame_buffer_size);
                d.picture_width = frame.picture_width;
            }
        }
        d.device.take(frame.sound);
    }
};

}  // namespace

HeadlessResult headless_run(const std::string& card, const HeadlessOptions& options) {
    HeadlessResult result;
    // Refused when too long or while another run is on.
    if (!set_card_path(card.c_str()))
        return result;

    std::string folder = options.data_dir;
    std::string temporary;
    if (folder.empty()) {
        temporary = make_temporary_folder();
        if (temporary.empty())
            return result;
        folder = temporary;
    }
    set_data_folder(folder);
    landscape_mode.store(options.landscape ? 1 : 0);

    gx_set_backend(nullptr);
    display_properties = GXGetDisplayProperties();
    headless_display_fill(0);
    fill_rgb565_table();

    HeadlessDriver driver(options);
    FrameDriver frames{HeadlessDriver::input, HeadlessDriver::output, &driver, HeadlessDriver::start};
    auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!ensure_data_folder(&error))
        std::fprintf(stderr, "Error!: Can't create the data folder %s; saved games will not be kept.\n",
                     error.c_str());
    emulation_running.store(1);
    run_cartridge(map_handheld_path(card_path).c_str(), map_handheld_path("/backup.dat").c_str(), frames);
    emulation_running.store(0);
    auto end = std::chrono::steady_clock::now();

    const int sampled = driver.frames_sampled;
    result.state_errors = driver.state_errors;
    result.state_not_loaded = driver.state_not_loaded;
    // A run that stopped at its state file still counts as started, which tells it from a card
    // that never reached a key sample.
    result.started = sampled > 0 || driver.state_not_loaded;
    // The sample that asks to quit is counted too but runs no frame: with options.frames at 3,
    // samples 0 to 3 make 4, and 3 frames ran.
    result.frames_run = sampled > 0 ? sampled - 1 : 0;
    result.emulated_seconds = double(result.frames_run) * double(clock_frame_cycles) /
                              double(clock_cycles_per_second);
    result.wall_seconds = std::chrono::duration<double>(end - start).count();

    const uint16_t* display = headless_display_memory();
    result.display.assign(display, display + gx_display_width * gx_display_height);
    result.frames_presented = driver.frames_presented;
    if (options.capture_picture) {
        result.picture = std::move(driver.picture);
        result.picture_width = driver.picture_width;
    }
    if (options.record_sound)
        result.sound = std::move(driver.device.recording);
    // temporary stays empty when the caller named a data folder, so only a folder made here is
    // deleted.
    if (!temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }
    set_data_folder({});
    return result;
}
