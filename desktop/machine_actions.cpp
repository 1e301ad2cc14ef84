#include "desktop/machine_actions.h"
#include "desktop/debug_session.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "desktop/bindings.h"
#include "desktop/internal.h"
#include "desktop/tools.h"
#include "frontend/emulation.h"
#include "frontend/handheld_view.h"
#include "frontend/input.h"
#include "frontend/rewind.h"
#include "frontend/run_ahead.h"
#include "frontend/states.h"
#include "frontend/backup.h"
#include "machine/clocks.h"
#include "machine/machine.h"
#include "machine/state.h"

namespace {

using Command = std::function<void()>;

std::mutex lock;
std::condition_variable wake;              // a command, an advance or the pause's end
std::vector<Command> posted;               // guarded by lock
std::vector<std::string> messages;         // guarded by lock
std::string slot_files[state_slots];       // guarded by lock: of the card running
bool run_on = false;                       // guarded by lock

std::atomic<int> slot{1};
std::atomic<bool> paused{false};          // by the player
std::atomic<bool> held{false};            // while a dialog is open
std::atomic<bool> quit_requested{false};
std::atomic<int> advances{0};
std::atomic<bool> rewind_on{true};
std::atomic<bool> rewinding{false};
std::atomic<int> run_ahead_frames{0};
std::atomic<int> fast_forward_times{4};
std::atomic<int> rewind_frames{1};

// Emulation thread only.
const RunSettings* settings = nullptr;    // of the run in progress
std::unique_ptr<Machine> run_machine;      // the desktop's machine, made at the first run
std::unique_ptr<RewindRing> ring;
std::vector<uint8_t> rewound;              // the state a rewind step brings back
bool said_rewind_end = false;
int frames_rewound = 0;                    // by the rewind key's hold so far
bool silent_frame = false;                 // an advanced frame: no sound
FrameInput real_input;                     // of the frame in progress
std::unique_ptr<Machine> ahead;            // runs the frames ahead of the real one
std::string run_card_path;                 // of the run in progress
uint8_t backup_seen[bank_size];            // the backup RAM as the last frame left it
int backup_quiet = -1;                     // frames since the game last changed it; -1 when written
int backup_changing = 0;                   // frames since it first changed after the last write

// Saved games are written a second after the game last changed them, or
// every ten seconds while it goes on changing them, so that a crash or a
// kill loses no more than that; and at the end of the run, as ever.
constexpr int backup_quiet_frames = 60, backup_longest_frames = 600;

void say(std::string text) {
    {
        std::lock_guard<std::mutex> hold(lock);
        messages.push_back(std::move(text));
    }
    desktop_wake();
}

bool post(Command command) {
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!run_on) return false;
        posted.push_back(std::move(command));
    }
    wake.notify_all();
    return true;
}

bool running() {
    std::lock_guard<std::mutex> hold(lock);
    return run_on;
}

void run_posted() {
    std::vector<Command> due;
    {
        std::lock_guard<std::mutex> hold(lock);
        due.swap(posted);
    }
    for (Command& command : due) command();
}

std::string slot_file(int s) {
    std::lock_guard<std::mutex> hold(lock);
    return s >= 1 && s <= state_slots ? slot_files[s - 1] : std::string();
}

// The files' reasons begin with their path, which the player knows by its
// slot number.
std::string reason_of(const std::string& error, const std::string& path) {
    if (!path.empty() && error.compare(0, path.size() + 2, path + ": ") == 0) return error.substr(path.size() + 2);
    return error;
}

// Emulation thread: the picture of a frame, or of a state just loaded, in
// the window.
void show(const Machine& m, const FrameOutput& frame) {
    desktop_present(frame, settings->landscape.load(std::memory_order_relaxed), m.scan.first_line, m.scan.last_line);
}

// The newest state of the ring is the machine as it is now, so that a step
// back brings the frame before it.
void restart_ring() {
    if (!ring) return;
    ring->clear();
    if (rewind_on.load()) ring->push(save_state(*run_machine));
}

void do_save(int s) {
    std::string error;
    if (save_state_slot(*run_machine, s, &error)) say("State saved to slot " + std::to_string(s));
    else say("State not saved to slot " + std::to_string(s) + ": " + reason_of(error, slot_file(s)));
}

void do_load(int s) {
    if (!slot_info(s).used) {
        say("Slot " + std::to_string(s) + " is empty");
        return;
    }
    std::string error;
    // A refused state leaves the game exactly as it was.
    if (!load_state_slot(*run_machine, s, &error)) {
        say("State not loaded from slot " + std::to_string(s) + ": " + reason_of(error, slot_file(s)));
        return;
    }
    // The frames before the load stay in the ring: rewinding goes back
    // across it.
    if (ring && rewind_on.load()) ring->push(save_state(*run_machine));
    show(*run_machine, run_machine->output);
    say("State loaded from slot " + std::to_string(s));
}

void do_reset() {
    const std::string backup = backup_file_path();
    Machine& m = *run_machine;
    const bool written = write_backup_ram(m, backup.c_str());
    reset_machine(m);
    restart_ring();
    paused.store(false);
    say(written ? "Reset: the card starts afresh; its saved games are written"
                : "Reset: the card starts afresh (the saved games could not be written now; they are kept for the "
                  "end of the run)");
}

// While fast-forward is held the pacing lets each frame go at once; at a
// set speed each waits here for its share of the machine's period instead.
// Said when the key comes up: how fast and how long.
using SteadyClock = std::chrono::steady_clock;
SteadyClock::time_point fast_since{}, fast_next{};
int fast_frames = 0;                       // emulation thread only

void pace_fast_forward() {
    const bool held_now = desktop_fast_forward_held();
    const auto now = SteadyClock::now();
    if (!held_now) {
        if (fast_frames > 0) {
            const double seconds = std::chrono::duration<double>(now - fast_since).count();
            char said[96];
            std::snprintf(said, sizeof said, "Fast-forward: %.1f times the speed for %.1f s",
                          fast_frames / (seconds * desktop_frame_rate()), seconds);
            say(said);
        }
        fast_frames = 0;
        return;
    }
    if (fast_frames++ == 0) fast_since = fast_next = now;
    const int times = fast_forward_times.load();
    if (times <= 0) return;
    const auto period = std::chrono::nanoseconds(
        int64_t(cycles_to_periods(uint64_t(current_frame_cycles(*run_machine)), 1000000000ull)) / times);
    fast_next += period;
    // Behind by more than a few frames: start the count afresh, as the
    // pacing does, rather than race to catch up.
    if (now - fast_next > 4 * period) fast_next = now;
    else if (fast_next > now) std::this_thread::sleep_until(fast_next);
}

void rewind_step() {
    desktop_pace_frame(current_frame_cycles(*run_machine));
    // A faster rewind steps back more states a frame and shows the last.
    for (int more = rewind_frames.load() - 1; more > 0 && ring && ring->frames() > 2; --more) {
        ring->step_back(&rewound);
        ++frames_rewound;
    }
    if (!ring || !ring->step_back(&rewound)) {
        if (!said_rewind_end) say("Nothing earlier to rewind to");
        said_rewind_end = true;
        return;
    }
    std::string error;
    if (load_state(*run_machine, rewound.data(), rewound.size(), BackupRamOnLoad::from_state, &error) != 0) {
        // The ring's own states should never be refused; if one is, the
        // game goes on from where it is.
        say("Rewind stopped: " + error);
        restart_ring();
        return;
    }
    ++frames_rewound;
    show(*run_machine, run_machine->output);
}

// Said when the rewind key comes up.
void rewind_ended() {
    said_rewind_end = false;
    if (frames_rewound > 0) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", frames_rewound / 60.0);
        say("Rewound " + std::to_string(frames_rewound) + " frames (" + seconds + " s of play)");
    }
    frames_rewound = 0;
}

void keep_backup(const Machine& m) {
    if (std::memcmp(m.backup.backup_ram, backup_seen, sizeof backup_seen) != 0) {
        std::memcpy(backup_seen, m.backup.backup_ram, sizeof backup_seen);
        if (backup_quiet < 0) backup_changing = 0;
        backup_quiet = 0;
    }
    if (backup_quiet < 0) return;
    ++backup_changing;
    if (++backup_quiet < backup_quiet_frames && backup_changing < backup_longest_frames) return;
    backup_quiet = -1;
    // A file that could not be read at the start is kept as it is; the end
    // of the run says so.
    if (!m.card.backup_unreadable) write_backup_ram(m, backup_file_path().c_str());
}

bool quitting() { return quit_requested.load() || desktop_quit_held(); }

FrameInput desktop_input(void*) {
    for (;;) {
        run_posted();
        if (quitting()) break;
        if (rewind_on.load() && desktop_rewind_held()) {
            rewinding.store(true);
            rewind_step();
            continue;
        }
        if (rewinding.exchange(false)) rewind_ended();
        if (!paused.load() && !held.load()) {
            silent_frame = false;
            break;
        }
        if (!held.load() && advances.load() > 0) {
            advances.fetch_sub(1);
            silent_frame = true;
            break;
        }
        std::unique_lock<std::mutex> hold(lock);
        // The quit key and the rewind key are looked at again now and then.
        wake.wait_for(hold, std::chrono::milliseconds(10),
                      [] { return !posted.empty() || quit_requested.load() ||
                                  (!held.load() && (!paused.load() || advances.load() > 0)); });
    }
    // Paces the frame and samples the keys for it.
    desktop_pace_frame(current_frame_cycles(*run_machine));
    pace_fast_forward();
    uint16_t pads[max_pads];
    bool quit_key = false;
    desktop_sample_pads(pads, &quit_key);
    set_muted_channels(*run_machine, uint8_t(settings->muted_channels.load(std::memory_order_relaxed)));
    const JoypadSetup setup = unpack_setup(settings->joypad.load(std::memory_order_relaxed));
    const MouseMotion motion = desktop_take_mouse_motion(settings->mouse_scale.load(std::memory_order_relaxed));
    const uint16_t mouse_buttons = desktop_mouse_buttons();
    for (int p = 0; p < max_pads; ++p)
        if (setup.device[p] == PortDevice::mouse) pads[p] |= mouse_buttons;
    FrameInput input =
        frame_input(pads, quit_key || quit_requested.load(), settings->frame_skip.load(std::memory_order_relaxed));
    input.setup = setup;
    input.sprite_limit = settings->sprite_limit.load(std::memory_order_relaxed) != 0;
    // Every port with a mouse in it follows the one the player holds.
    for (int p = 0; p < max_pads; ++p)
        if (setup.device[p] == PortDevice::mouse) input.mouse[p] = motion;
    real_input = input;
    return input;
}

void show_ahead(void* ahead_machine, const FrameOutput& frame) {
    show(*static_cast<const Machine*>(ahead_machine), frame);
}

void desktop_output(void*, const FrameOutput& frame) {
    tools_after_frame(*run_machine, frame);
    // A stopping frame is the last: nothing to run ahead of.
    const int frames_ahead = ring && !frame.stopped ? run_ahead_frames.load() : 0;
    if (frames_ahead == 0 && frame.presented) show(*run_machine, frame);
    // Before the frames run on, which take the place of this sound.
    if (!silent_frame)
        desktop_audio_play(frame.samples, frame.sample_frames, settings->sound.load(std::memory_order_relaxed));
    if (!frame.stopped) keep_backup(*run_machine);
    if (!ring || frame.stopped) return;
    Machine& m = *run_machine;
    // The ring keeps the real frame's state, never one run on.
    if (rewind_on.load()) ring->push(save_state(m));
    else if (ring->frames() > 0) ring->clear();   // its memory back while rewind is off
    if (frames_ahead == 0) return;
    if (!ahead) ahead = std::make_unique<Machine>();
    run_ahead(m, *ahead, real_input, frames_ahead, frame.presented, show_ahead, ahead.get());
}

int desktop_start(void*) {
    if (run_machine->card.bits_reversed) say(reversed_card_message(run_card_path));
    {
        std::lock_guard<std::mutex> hold(lock);
        run_on = true;
        posted.clear();
        for (int s = 1; s <= state_slots; ++s) slot_files[s - 1] = state_slot_path(*run_machine, s);
    }
    paused.store(false);
    advances.store(0);
    rewinding.store(false);
    said_rewind_end = false;
    frames_rewound = 0;
    ring = std::make_unique<RewindRing>();
    restart_ring();
    tools_run_started(*run_machine);
    std::memcpy(backup_seen, run_machine->backup.backup_ram, sizeof backup_seen);
    backup_quiet = -1;
    return 1;
}

const FrameDriver driver{desktop_input, desktop_output, nullptr, desktop_start, debug_session_frame};

}  // namespace

void desktop_run(const std::string& card, const RunSettings& run_settings) {
    settings = &run_settings;
    quit_requested.store(false);
    held.store(false);
    desktop_stop_pacing(false);
    fill_rgb565_table();
    desktop_show_menu_bar(false);
    std::string error;
    // Without any device the program has said so at start-up.
    const unsigned rate = run_settings.sample_rate.load(std::memory_order_relaxed);
    if (desktop_sound_available() && !desktop_audio_open(int(rate), &error))
        desktop_message("The sound device could not be opened (" + error + "); the game runs without sound.",
                        "Sound");
    if (!ensure_data_folder(&error))
        desktop_message("Can't create the data folder " + error + "; saved games will not be kept.", "Error!");
    if (!run_machine) run_machine = std::make_unique<Machine>();
    run_machine->sound_format.rate = rate;
    run_card_path = card;
    if (!run_cartridge(*run_machine, map_handheld_path(card).c_str(), backup_file_path().c_str(), driver, &error,
                       CardBits(run_settings.card_bits.load())))
        desktop_message("Cannot run the card " + error, "Error!");
    tools_run_ended();
    desktop_audio_close();
    desktop_show_menu_bar(true);
    settings = nullptr;
}

void request_quit() {
    quit_requested.store(true);
    debug_session_release();
    desktop_stop_pacing(true);
    wake.notify_all();
}

void hold_for_dialog(bool on) {
    held.store(on);
    wake.notify_all();
}

void desktop_run_ended() {
    {
        std::lock_guard<std::mutex> hold(lock);
        run_on = false;
        posted.clear();
        for (std::string& f : slot_files) f.clear();
    }
    ring.reset();
    ahead.reset();
    paused.store(false);
    rewinding.store(false);
}

void machine_action(int action) {
    if (action >= act_save_slot_1 && action <= act_save_slot_last) return save_to_slot(action - act_save_slot_1 + 1);
    if (action >= act_load_slot_1 && action <= act_load_slot_last) return load_from_slot(action - act_load_slot_1 + 1);
    switch (action) {
    case act_save_state: save_to_slot(current_slot()); break;
    case act_load_state: load_from_slot(current_slot()); break;
    case act_slot_down:
    case act_slot_up: {
        if (!running()) break;
        int s = current_slot() + (action == act_slot_up ? 1 : -1);
        set_current_slot(s < 1 ? state_slots : s > state_slots ? 1 : s);
        const std::string date = slot_date(current_slot());
        say("Slot " + std::to_string(current_slot()) + (date.empty() ? ": empty" : ": saved " + date));
        break;
    }
    case act_pause: toggle_pause(); break;
    case act_frame_advance: advance_frame(); break;
    case act_reset: reset_card(); break;
    default: break;
    }
}

void save_to_slot(int s) {
    if (s >= 1 && s <= state_slots) post([s] { do_save(s); });
}

void load_from_slot(int s) {
    if (s >= 1 && s <= state_slots) post([s] { do_load(s); });
}

int current_slot() { return slot.load(); }

void set_current_slot(int s) {
    if (s >= 1 && s <= state_slots) slot.store(s);
}

void toggle_pause() {
    if (!running()) return;
    paused.store(!paused.load());
    wake.notify_all();
    desktop_wake();
}

bool machine_paused() { return paused.load() && running(); }

void advance_frame() {
    if (!running()) return;
    // A game that runs is paused first: each press then steps it.
    if (!paused.load()) {
        toggle_pause();
        return;
    }
    advances.fetch_add(1);
    wake.notify_all();
}

void reset_card() { post(do_reset); }

void present_again() {
    post([] { show(*run_machine, run_machine->output); });
}

void set_rewind_enabled(bool on) { rewind_on.store(on); }

void set_fast_forward_speed(int times) { fast_forward_times.store(times == 2 || times == 4 || times == 8 ? times : 0); }

void set_rewind_speed(int frames) { rewind_frames.store(frames == 2 || frames == 4 ? frames : 1); }


bool machine_rewinding() { return rewinding.load(); }

void set_run_ahead(int frames) {
    run_ahead_frames.store(frames < 0 ? 0 : frames > max_run_ahead ? max_run_ahead : frames);
}

int run_ahead_setting() { return run_ahead_frames.load(); }

std::vector<std::string> take_machine_messages() {
    std::vector<std::string> taken;
    std::lock_guard<std::mutex> hold(lock);
    taken.swap(messages);
    return taken;
}

std::string slot_path(int s) { return slot_file(s); }

SlotInfo slot_info(int s) {
    SlotInfo info;
    const std::string path = slot_file(s);
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        info.used = true;
        info.saved = st.st_mtime;
    }
    return info;
}

std::string slot_date(int s) {
    SlotInfo info = slot_info(s);
    if (!info.used) return "";
    std::tm local{};
    localtime_r(&info.saved, &local);
    char date[32];
    std::strftime(date, sizeof date, "%d %b %H:%M:%S", &local);
    return date;
}

std::string slot_label(int s) {
    const std::string date = slot_date(s);
    std::string label = s < 10 ? " " : "";
    label += std::to_string(s);
    label += "  ";
    label += date.empty() ? "empty" : date;
    return label;
}

// The frame so far of a machine stopped in the middle of it (a copy: the
// run's own draws its rows when it comes to them): the rows the beam has
// passed, the rest as the frame began.
void desktop_show_frame_so_far(Machine& copy) {
    if (!settings || !copy.scan.in_window || copy.scan.skip_counter != 0) return;
    settle_frame(copy.render);
    draw_rows_before(copy, copy.scan.next_line - copy.scan.display_start);
    FrameOutput shown = copy.output;
    shown.picture = copy.render.frame_buffer();
    shown.picture_width = picture_width(copy);
    show(copy, shown);
}
