// One run of a card frame by frame, driven by a front end, and the data
// folder that holds the backup RAM ("/backup.dat" of the handheld's root).
#pragma once
#include <string>

#include "machine/machine.h"

// What a front end does around each frame of a run: input() paces and
// samples the keys for the next frame, output() shows and plays what the
// frame made. start(), when there is one, comes after the power-on and
// before the first frame; answering 0 ends the run at once.
struct FrameDriver {
    FrameInput (*input)(void* context);
    void (*output)(void* context, const FrameOutput& frame);
    void* context;
    int (*start)(void* context) = nullptr;
    // Runs one frame in place of run_frame, when there is one (the
    // debugger's checked loop); answering with stopped set ends the run.
    const FrameOutput& (*run)(void* context, Machine& m, const FrameInput& input) = nullptr;
};

// One run of one card on m, frame by frame until a frame stops on
// input.quit: the card opened with its backup RAM, a power-on, the frames,
// and the backup RAM written back. Returns 1, or 0 with "<path>: <reason>"
// in *error when the card does not open (nothing is run then). bits: the
// card's data line order, found from the image unless forced.
int run_cartridge(Machine& m, const char* card_path, const char* backup_path, const FrameDriver& driver,
                  std::string* error = nullptr, CardBits bits = CardBits::automatic);
// What a front end says of a card read with its bits reversed.
std::string reversed_card_message(const std::string& card_path);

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
// The backup RAM's file in the data folder.
std::string backup_file_path();

// Card paths are refused from this length in bytes on: the limit of the
// handheld's file chooser, which the command line and the window keep.
constexpr int card_path_size = 260;
