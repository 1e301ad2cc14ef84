// What both fuzz targets do with one input, shared with the CTest replay of
// the inputs that once broke something (tests/fuzz/regressions/).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Frames each input runs for: enough for a vertical blank, a presentation
// and a few sound blocks, few enough for hundreds of inputs a second.
constexpr int fuzz_frames = 3;

// Bank 0 of the program target: the input from 0xE000 up, a jump to itself
// after it, the interrupt handler at 0xFFE0 and the vectors at 0xFFF6.
constexpr size_t program_room = 0x1FE0;
constexpr size_t handler_offset = 0x1FE0;
std::vector<uint8_t> program_card(const uint8_t* data, size_t size);

// Writes the bytes to a card file in a scratch folder (/dev/shm when there
// is one), runs it through the headless session for fuzz_frames frames with
// picture and sound, and removes the backup file so every input starts from
// the same state. landscape picks the orientation. Returns the frames the
// run went through before the quit key ended it.
int fuzz_run_card(const uint8_t* data, size_t size, int landscape);
