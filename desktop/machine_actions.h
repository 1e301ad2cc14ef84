// The desktop's run of a card on the emulation thread, and its machine-state
// actions: saved states in ten slots per card, rewind, pause, frame advance
// and reset, carried out on the emulation thread between frames.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "desktop/run_settings.h"

// Emulation thread: one run of card (a path of the handheld's root maps into
// the data folder) with the sound device, until the quit key or
// request_quit; the backup RAM is written at its end. Each frame follows
// settings as they are then; they outlive the run.
void desktop_run(const std::string& card, const RunSettings& settings);
// Then: the run is over, and what it kept (the rewind ring, the slots'
// files) goes.
void desktop_run_ended();
// Any thread: ends the run in progress as the quit key does.
void request_quit();
// While a dialog is open the game waits, as it does while paused.
void hold_for_dialog(bool on);

// Window thread. Each returns at once; the machine changes when the frame in
// progress ends, and what came of it arrives through take_machine_messages.
// Without a run they do nothing.

// An action of the binding table, act_save_state to act_reset.
void machine_action(int action);
void save_to_slot(int slot);     // 1 to 10
void load_from_slot(int slot);
int current_slot();
void set_current_slot(int slot);
// A pause holds the game on its last picture; advance_frame runs one frame
// of a paused game.
void toggle_pause();
bool machine_paused();
void advance_frame();
// A fresh run of the card, its backup RAM written first.
void reset_card();
// The last picture presented again, as the view now is (a paused or waiting
// game draws no new one).
void present_again();

// Rewind keeps the states of the last frames while on, and runs back
// through them while the rewind key is held.
void set_rewind_enabled(bool on);
bool machine_rewinding();

// Fast-forward runs the game times times the machine's speed while its key
// is held (0: as fast as it goes); rewind runs back frames frames a frame.
void set_fast_forward_speed(int times);
void set_rewind_speed(int frames);

// Run-ahead shows the picture 0, 1 or 2 frames ahead of the game (see
// frontend/run_ahead.h); values outside are brought to the nearest.
void set_run_ahead(int frames);
int run_ahead_setting();

// What the actions did, for the player, oldest first; taking empties it.
std::vector<std::string> take_machine_messages();

struct SlotInfo {
    bool used = false;
    std::time_t saved = 0;
};
// The slot's file for the card running; unused when no card runs.
SlotInfo slot_info(int slot);
// Its path; "" when no card runs.
std::string slot_path(int slot);
// When the slot's state was saved, "12 Mar 14:05:09", or "" for an unused slot.
std::string slot_date(int slot);
// " 3  12 Mar 14:05:09" or " 3  empty", for a menu.
std::string slot_label(int slot);
