// The demo card built into the program, so that a person without any card
// sees the emulator work.
#pragma once
#include <string>

extern const unsigned char demo_card_image[];
extern const unsigned demo_card_size;   // 0 when the build had no card assembler

// Writes the demo card into folder as "demo.pce" (through a temporary file,
// so a half-written card is never left). Returns its path, or an empty
// string with the reason in *error.
std::string write_demo_card(const std::string& folder, std::string* error);
