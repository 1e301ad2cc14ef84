// Saved states: the whole machine as bytes, and back.
//
// Layout, all numbers little-endian:
//   magic "MRVSTATE" (8 bytes), format version (u32), SHA-1 of the card
//   image (20 bytes), section count (u32), then per section its tag
//   (4 bytes), offset from the start of the file and length (u32 each),
//   then the sections, then a CRC-32 of everything before it (u32).
// Each device has a section of its own, every field written one by one.
// A later version may add sections; a reader skips the ones it does not
// know.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Machine;

constexpr char state_magic[8] = {'M', 'R', 'V', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t state_format_version = 4;
// Format 4 has the band-limited sound stream at any rate; states before it
// (22,050 Hz, sampled) load with their sound started again where they stand.
constexpr uint32_t band_limited_version = 4;
// Format 3 has the display's own time (lines of 455 cycles, events within
// the line); formats 1 and 2 load and go on from the start of a frame.
constexpr uint32_t line_timing_version = 3;
// Format 1 had frame rows of 424 pixels; it still loads, its frames
// centred in ours.
constexpr uint32_t narrow_frame_version = 1;
constexpr int narrow_frame_pitch = 424;
// Far above a real state (about 1.3 MB); anything larger is refused unread.
constexpr size_t max_state_size = 8u << 20;

// The machine as it stands, between frames.
std::vector<uint8_t> save_state(Machine& m);

enum class BackupRamOnLoad {
    from_state,   // the whole machine comes back (rewind, run-ahead, a plug-in core)
    keep_live,    // the backup RAM stays as it is now (loading a slot)
};

// Checks the whole state first: a state of another card, of an unknown
// version, cut short, damaged or too large leaves the machine exactly as it
// was and returns -1 with one line for the person in *error. On success the
// machine is the saved one, its last picture in m.output.
int load_state(Machine& m, const uint8_t* data, size_t size, BackupRamOnLoad backup, std::string* error);
