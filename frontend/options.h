// The command-line options the window and the headless runner share, read
// in one place: --frame-skip, --portrait, --landscape, --mute, --data-dir,
// --sample-rate, and what is plugged in: --port, --adapter, --region, --card-bits.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "io/joypad.h"
#include "machine/cartridge.h"

struct SharedOptions {
    int frame_skip = 0;      // 1, 2 or 4; 0 when not given
    int landscape = -1;      // 1 landscape, 0 portrait; -1 when not given
    bool mute = false;       // the Sound setting Off
    unsigned sample_rate = 0;   // 48000, 44100 or 22050; 0 when not given
    std::string data_dir;    // "" when not given
    // Each only when given.
    std::optional<PortDevice> port[joypad_ports];
    std::optional<bool> adapter;
    std::optional<bool> turbografx;
    std::optional<CardBits> card_bits;
};

// Lays the options given over a setup.
void apply_setup_options(const SharedOptions& options, JoypadSetup* setup);

// The names the command line, the settings files and the menus share.
// "pad", "pad6", "mouse", "none".
const char* port_device_name(PortDevice device);
bool parse_port_device(const std::string& text, PortDevice* device);
// "2-button pad", "6-button pad", "Mouse", "Nothing".
const char* port_device_label(PortDevice device);
// "pce" or "tg16"; parse also takes "pc-engine" and "turbografx-16".
const char* region_name(bool turbografx);
bool parse_region(const std::string& text, bool* turbografx);
// "auto", "normal", "reversed".
const char* card_bits_name(CardBits bits);
bool parse_card_bits(const std::string& text, CardBits* bits);

// When args[*i] is a shared option, reads it and its value ("--name=value"
// or the next argument, moving *i on) into *options. Returns 1 then, 0 when
// it is not one of them, or -1 with one line for the user in *error.
int parse_shared_option(const std::vector<std::string>& args, size_t* i, SharedOptions* options,
                        std::string* error);
