// The window's tools around a run: the card library, the cheats window
// with its RAM search, and recordings. The emulation thread calls the
// tools_ functions around each run and after each frame; the rest are the
// window thread's.
#pragma once
#include <string>

struct Machine;
struct FrameOutput;
struct NativePicture;

// Emulation thread.
void tools_run_started(Machine& m);    // the card's cheats are read
void tools_after_frame(Machine& m, const FrameOutput& frame);
void tools_run_ended();                // a recording in progress is finished

// The card library: the .pce files of the folders the player added, with
// their names, sizes, last play and a thumbnail; the folders and the times
// are kept in library.ini beside the settings file.
void open_library();
bool library_open();
void close_library();
void draw_library();
// A run of card starts (its last play) and ends, with its last picture.
void library_run_started(const std::string& card);
void library_run_ended(const std::string& card, const NativePicture& last);
// The file the library keeps, beside the settings file.
std::string library_file_path(const std::string& config_file);

// The card of the run starting, which names its recordings.
void recording_card(const std::string& card);

// The cheats window of the card running.
void open_cheats();
bool cheats_open();
void close_cheats();
void draw_cheats();

// Recording to a video file in the data folder's recordings folder.
void toggle_recording();
bool recording_now();
