// What both fuzz targets do with one input, shared with the CTest replay of
// the inputs that once broke something (tests/fuzz/regressions/).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Frames each input runs for: a fault that takes a few vertical blanks,
// timer periods or sound blocks to show still shows.
constexpr int fuzz_frames = 20;

// Bank 0 of the program target: the input from 0xE000 up, a jump to itself
// after it, the interrupt handler at 0xFFE0 and the vectors at 0xFFF6.
constexpr size_t program_room = 0x1FE0;
constexpr size_t handler_offset = 0x1FE0;
std::vector<uint8_t> program_card(const uint8_t* data, size_t size);

// Writes the bytes to a card file in a scratch folder (/dev/shm when there
// is one), runs it through the headless session for fuzz_frames frames with
// picture and sound, and removes the backup file so every input starts from
// the same state. landscape picks the orientation. Returns the frames the
// run went through before the quit key ended it, or -1 when the bytes were
// refused as a card image with a reason.
int fuzz_run_card(const uint8_t* data, size_t size, int landscape);

// The state target: the running card is the one of ours whose SHA-1 the
// state names (the first of them when none does), powered on and run for
// state_lead_frames frames; then the state is loaded as it stands and, if
// that was refused over its checksum, once more with the checksum made
// right. A refused load must leave the machine exactly as it was; an
// accepted one runs fuzz_frames frames, after which the machine must save
// a state that loads and saves back to the same bytes. Returns what broke,
// or an empty string.
constexpr int state_lead_frames = 3;
std::string fuzz_state(const uint8_t* data, size_t size);
// How many of our cards the state target found (none without cc65).
size_t fuzz_state_cards();
// Where the checksum of a state file of this size sits: its last 4 bytes.
void fix_state_checksum(uint8_t* data, size_t size);
