// The emulation thread, the card to run, and the data folder that stands in
// for the handheld's root ("/backup.dat", "/CART.PCE").
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/machine.h"

constexpr int card_path_size = 260;
extern char card_path[card_path_size];   // initially "/CART.PCE"

// Stores a chosen card; returns 1, or 0 (after a message box naming the path)
// when its narrow form does not fit card_path with its terminator.
int set_card_path(const char* path);

// 1 from the first to the last step of emulation_thread.
extern std::atomic<int> emulation_running;

// One run of card_path; started with create_thread, returns 1. parameter
// is the FrameDriver of the run, or null for the handheld's own.
uint32_t emulation_thread(void* parameter);

// What a front end does around each frame of a run: input() paces and
// samples the keys for the next frame, output() shows and plays what the
// frame made. start(), when there is one, comes after the power-on and
// before the first frame; answering 0 ends the run at once.
struct FrameDriver {
    FrameInput (*input)(void* context);
    void (*output)(void* context, const FrameOutput& frame);
    void* context;
    int (*start)(void* context) = nullptr;
};

// Runs command on the emulation thread when the frame in progress ends (the
// window's state, pause and reset commands go this way, so the machine is
// only ever touched between frames). Returns 1, or 0 when no run is on.
int run_between_frames(std::function<void()> command);

// One run of one card, frame by frame until a frame stops on the quit key:
// the card opened with its backup RAM, a power-on, the frames, and the
// backup RAM written back. Returns -1 when the host key assignment cannot
// be fetched, 0 otherwise (including a card that does not open).
int run_cartridge(const char* card_path, const char* backup_path, const FrameDriver& driver);
// The same with the handheld's own driver: poll_input's keys and pacing,
// the picture shown on the display, the blocks played on the wave device.
int run_cartridge(const char* card_path, const char* backup_path);

// The data folder: set_data_folder's choice, else $XDG_DATA_HOME/marovane,
// else ~/.local/share/marovane.
void set_data_folder(const std::string& folder);
std::string data_folder();
// Creates the data folder and its parents when missing (mode 0700).
// Returns 1, or 0 with the reason in *error.
int ensure_data_folder(std::string* error);
// Maps a path of the handheld's root ("/backup.dat", "/CART.PCE") into the
// data folder; any other path is returned as it stands.
std::string map_handheld_path(const std::string& path);

// Checks that path names a regular file this user can read. Returns 1, or 0
// with "<path>: <reason>" in *error. run_cartridge ends silently on a card
// that does not open, so front ends that want to say why ask first.
int check_card_file(const std::string& path, std::string* error);
