#include "platform/headless/session.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "host/audio_out.h"
#include "host/emulation.h"
#include "machine/run.h"
#include "machine/settings.h"
#include "platform/clock.h"
#include "platform/gx.h"
#include "platform/headless/gx_headless.h"
#include "platform/headless/keys_headless.h"
#include "platform/headless/shell_headless.h"
#include "platform/keys.h"
#include "platform/shell.h"
#include "platform/wave_out.h"
#include "sound/stream.h"
#include "video/present.h"

// A fresh folder under $TMPDIR (or /tmp) that only this run uses.
static std::string make_temporary_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/marovane-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    return pattern;
}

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
    sound_on.store(options.sound ? 1 : 0);
    frame_skip.store(options.frame_skip);

    set_key_backend(&headless_key_backend);
    set_shell_backend(&headless_shell_backend);
    wave_set_backend(nullptr);
    gx_set_backend(nullptr);
    display_properties = GXGetDisplayProperties();
    headless_display_fill(0);
    clock_use_virtual(true);
    // The machine's stream as it is, every frame of the run.
    if (options.record_sound)
        audio_record_into(&result.sound);
    std::vector<uint8_t> capture;
    if (options.capture_picture) {
        capture.assign(frame_buffer_size, 0);
        picture_capture = capture.data();
    }
    picture_capture_width = 0;
    frames_presented = 0;
    uint64_t hash = 0xCBF29CE484222325ull;
    if (options.hash_frames) frame_hash = &hash;
    headless_keys_script(options.presses, options.frames);

    auto start = std::chrono::steady_clock::now();
    // The real emulation thread's steps, on this thread.
    emulation_thread(nullptr);
    auto end = std::chrono::steady_clock::now();
    result.cycles_run = sound_stream_cycles();

    int sampled = headless_keys_frames_sampled();
    result.started = sampled > 0;
    result.frames_run = sampled > 0 ? sampled - 1 : 0;
    result.emulated_seconds = double(result.frames_run) * double(clock_frame_cycles) /
                              double(clock_cycles_per_second);
    result.wall_seconds = std::chrono::duration<double>(end - start).count();

    const uint16_t* display = headless_display_memory();
    result.display.assign(display, display + gx_display_width * gx_display_height);
    result.frames_presented = frames_presented;
    if (options.hash_frames) {
        frame_hash = nullptr;
        result.frame_hash = hash;
    }
    if (options.capture_picture) {
        picture_capture = nullptr;
        result.picture = std::move(capture);
        result.picture_width = picture_capture_width;
    }
    audio_record_into(nullptr);
    clock_use_virtual(false);
    // No quit key left held for whatever samples the keys next.
    headless_keys_script({}, -1);
    if (!temporary.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporary, ignored);
    }
    set_data_folder({});
    return result;
}
