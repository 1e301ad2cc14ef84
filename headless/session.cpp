/*
 * Runs one cartridge without a window for a set number of frames and gathers what came of it in a
 * HeadlessResult. headless_run sets the data folder, takes the caller's machine or makes one, and
 * gives run_cartridge a set of callbacks that share one HeadlessDriver as their context. On the
 * way in, the driver turns the scripted presses, motions and state saves into input by frame
 * number; on the way out, it collects pictures, sound and hashes. Once run_cartridge returns, the
 * driver's totals and buffers pass into the result and a temporary data folder is deleted.
 */
#include "headless/session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

#include "frontend/emulation.h"
#include "frontend/handheld_view.h"
#include "frontend/states.h"
#include "machine/clocks.h"
#include "sound/stream.h"
#include "video/present.h"

// A fresh folder under $TMPDIR (or /tmp) that only this run uses.
static std::string make_temporary_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/marovane-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards. An
    // empty string reports failure.
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

namespace {

struct HeadlessDriver {
    HeadlessDriver(const HeadlessOptions& o, Machine& m) : options(o), machine(m) {
        // The whole recording at once, up to half an hour of it: a run that
        // grows it by doubling copies it and touches twice the memory.
        if (o.record_sound) {
            const uint64_t per_frame = cycles_to_periods(max_frame_cycles, m.sound_format.rate) + 1;
            // A run of 600 frames reserves room for 601; the limit is 108000 frames, and a longer
            // recording still works by growing. The factor 2 is for two values per sample frame.
            recording.reserve(size_t(std::clamp(o.frames + 1, 0, 30 * 60 * 60)) * per_frame * 2);
            // Huge pages where the system lends them on request: the
            // recording then costs a few page faults, not one per 4 KiB.
            constexpr uintptr_t huge = uintptr_t(2) << 20;
            // The start rounds up and the end rounds down to 2 MiB, so only whole huge pages
            // inside the buffer are named: a buffer from 3 to 9 MiB gives 4 to 8. A buffer too
            // small to hold one gives to <= from and is passed over.
            const uintptr_t from = (reinterpret_cast<uintptr_t>(recording.data()) + huge - 1) & ~(huge - 1);
            const uintptr_t to = (reinterpret_cast<uintptr_t>(recording.data() + recording.capacity())) & ~(huge - 1);
            if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
        }
    }

    const HeadlessOptions& options;
    Machine& machine;
    // The handheld's display memory, portrait geometry.
    std::vector<uint16_t> display = std::vector<uint16_t>(handheld_pixels, 0);
    // The machine's stream as it is, every frame of the run; silence while
    // the Sound setting is Off.
    std::vector<int16_t> recording;
    std::vector<uint16_t> picture;
    int picture_width = 0;
    int frames_presented = 0;
    int frames_sampled = 0;
    uint64_t frame_hash = 0xCBF29CE484222325ull;

    std::vector<std::string> state_errors;
    bool state_not_loaded = false;
    bool bits_reversed = false;

    static int start(void* context) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        d.bits_reversed = d.machine.card.bits_reversed;
        if (d.options.load_state.empty()) return 1;
        std::string error;
        if (read_state_file(d.machine, d.options.load_state, BackupRamOnLoad::keep_live, &error)) return 1;
        d.state_errors.push_back(error);
        d.state_not_loaded = true;
        return 0;
    }

    static FrameInput input(void* context) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        // Frames count from 0, and this counter is the only clock the script has.
        const int frame = d.frames_sampled++;
        // The state is written before this frame's input is handed over. A save that fails is
        // noted and the run goes on.
        for (const HeadlessStateSave& save : d.options.save_states) {
            std::string error;
            if (save.frame == frame && !write_state_file(d.machine, save.path, &error)) d.state_errors.push_back(error);
        }
        FrameInput in;
        in.setup = d.options.setup;
        uint16_t pads[joypad_ports] = {};
        // A press holds until a later entry in the list for the same port replaces it: bits set at
        // frame 10 and 0 at frame 20 are held for frames 10 to 19. List order decides, not frame
        // order, so entries should be sorted by frame.
        for (const HeadlessPress& press : d.options.presses)
            if (press.frame <= frame) pads[press.port] = press.pad_bits;
        in.pad = pads[0];
        // Port 0 has its own field, so port 1 lands in other_pads[0].
        for (int p = 1; p < joypad_ports; ++p) in.other_pads[p - 1] = pads[p];
        for (const HeadlessMotion& move : d.options.motions)
            if (move.frame <= frame) in.mouse[move.port] = move.motion;
        // With frames = 3, calls 0, 1 and 2 ask for frames and the fourth asks to quit, which is
        // why frames_run is one less than frames_sampled.
        in.quit = frame >= d.options.frames;
        in.frame_skip = d.options.frame_skip;
        in.sprite_limit = d.options.sprite_limit;
        return in;
    }

    static const FrameOutput& run(void* context, Machine& m, const FrameInput& input) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        return d.options.run(d.options.run_context, m, input);
    }

    static void output(void* context, const FrameOutput& frame) {
        auto& d = *static_cast<HeadlessDriver*>(context);
        if (frame.presented) {
            ++d.frames_presented;
            if (d.options.hash_frames) {
                // The hash carries on from frame to frame, so order counts, and the width goes in
                // so that equal pixels at another width differ.
                d.frame_hash = hash_bytes(d.frame_hash, &frame.picture_width, sizeof frame.picture_width);
                d.frame_hash = hash_bytes(d.frame_hash, frame.picture, sizeof(uint16_t) * frame_buffer_size);
            }
            if (d.options.keep_display) show_picture(frame, d.options.landscape, d.display.data());
            if (d.options.capture_picture) {
                d.picture.assign(frame.picture, frame.picture + frame_buffer_size);
                d.picture_width = frame.picture_width;
            }
        }
        // Sound is taken from frames that were not presented too. With sound off, zeros of the
        // same length keep the recording in step with the run.
        if (d.options.record_sound) {
            const int16_t* from = frame.samples;
            const size_t values = size_t(frame.sample_frames) * 2;
            if (d.options.sound) d.recording.insert(d.recording.end(), from, from + values);
            else d.recording.resize(d.recording.size() + values, 0);
        }
        if (d.options.frame_sink) d.options.frame_sink(d.options.frame_sink_context, d.machine, frame);
    }
};

}  // namespace

HeadlessResult headless_run(const std::string& card, const HeadlessOptions& options) {
    HeadlessResult result;
    std::string folder = options.data_dir;
    std::string temporary;
    if (folder.empty()) {
        temporary = make_temporary_folder();
        if (temporary.empty())
            return result;
        folder = temporary;
    }
    set_data_folder(folder);
    fill_rgb565_table();

    std::unique_ptr<Machine> own;
    if (!options.machine) {
        own = std::make_unique<Machine>();
        own->sound_format.rate = options.sample_rate;
    }
    Machine& machine = options.machine ? *options.machine : *own;
    // The sample rate must be set before this, as the constructor sizes the recording from it. A
    // caller's machine keeps its own rate.
    HeadlessDriver driver(options, machine);
    FrameDriver frames{HeadlessDriver::input, HeadlessDriver::output, &driver, HeadlessDriver::start};
    if (options.run) frames.run = HeadlessDriver::run;
    auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!ensure_data_folder(&error))
        std::fprintf(stderr, "Error!: Can't create the data folder %s; saved games will not be kept.\n",
                     error.c_str());
    // backup_file_path must come after set_data_folder. The temporary strings behind both c_str()
    // pointers live only until this call returns.
    run_cartridge(machine, map_handheld_path(card).c_str(), backup_file_path().c_str(), frames, &result.card_error,
                  options.card_bits);
    result.bits_reversed = driver.bits_reversed;
    auto end = std::chrono::steady_clock::now();
    result.cycles_run = sound_stream_cycles(machine);
    result.sample_rate = machine.sound_format.rate;

    const int sampled = driver.frames_sampled;
    result.state_errors = driver.state_errors;
    result.state_not_loaded = driver.state_not_loaded;
    // A state that failed to load counts as started although no frame was sampled.
    result.started = sampled > 0 || driver.state_not_loaded;
    result.frames_run = sampled > 0 ? sampled - 1 : 0;
    result.emulated_seconds = double(result.cycles_run) / cpu_clock;
    result.wall_seconds = std::chrono::duration<double>(end - start).count();

    result.display = std::move(driver.display);
    result.frames_presented = driver.frames_presented;
    if (options.hash_frames) result.frame_hash = driver.frame_hash;
    if (options.capture_picture) {
        result.picture = std::move(driver.picture);
        result.picture_width = driver.picture_width;
    }
    if (options.record_sound)
        result.sound = std::move(driver.recording);
    // Only a folder made here is removed, saves included; one named in data_dir stays. The
    // error_code form keeps a failed removal from throwing.
    if (!temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }
    set_data_folder({});
    return result;
}
