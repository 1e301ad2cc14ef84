// Saved states as files: ten slots per card in the data folder, and any
// file the command line names.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/state.h"

constexpr int state_slots = 10;

// <data folder>/states/<card SHA-1>.<slot>.state, slot 1 to 10, for the
// card now loaded.
std::string state_slot_path(const Machine& m, int slot);

// Writes m's state to path: a temporary file beside it, synced,
// renamed over the old one, so that a crash midway leaves the old state
// whole. The file is the state compressed with zstd, after a thumbnail of
// its picture in a skippable frame (one zstd itself passes over). Returns 1,
// or 0 with "<path>: <reason>" in *error.
int write_state_file(Machine& m, const std::string& path, std::string* error);
// Reads and loads a state file, compressed as written or a state as it
// stands (the files of earlier versions); anything but a regular file, or
// one larger than a state can be, is refused unread. Returns 1, or 0 with
// "<path>: <reason>" in *error and the machine as it was.
int read_state_file(Machine& m, const std::string& path, BackupRamOnLoad backup, std::string* error);

// The picture a state file keeps as its thumbnail: every other pixel of
// every other line of the display window, in 9-bit colours (GGGRRRBBB).
struct StateThumbnail {
    int width = 0, lines = 0;
    std::vector<uint16_t> pixels;
};
// Returns 1 with the thumbnail, or 0 for a file without one (or none).
int read_state_thumbnail(const std::string& path, StateThumbnail* thumbnail);

// The slots of the card now loaded. Loading a slot keeps the backup RAM as
// it is: the saves of every other card live in it too.
int save_state_slot(Machine& m, int slot, std::string* error);
int load_state_slot(Machine& m, int slot, std::string* error);

struct StateSlot {
    bool used = false;
    std::time_t saved = 0;   // when it was written
};
StateSlot state_slot_info(const Machine& m, int slot);
