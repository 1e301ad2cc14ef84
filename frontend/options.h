// The command-line options the window and the headless runner share, read
// in one place: --frame-skip, --portrait, --landscape, --mute, --data-dir,
// --sample-rate.
#pragma once
#include <string>
#include <vector>

struct SharedOptions {
    int frame_skip = 0;      // 1, 2 or 4; 0 when not given
    int landscape = -1;      // 1 landscape, 0 portrait; -1 when not given
    bool mute = false;       // the Sound setting Off
    unsigned sample_rate = 0;   // 48000, 44100 or 22050; 0 when not given
    std::string data_dir;    // "" when not given
};

// When args[*i] is a shared option, reads it and its value ("--name=value"
// or the next argument, moving *i on) into *options. Returns 1 then, 0 when
// it is not one of them, or -1 with one line for the user in *error.
int parse_shared_option(const std::vector<std::string>& args, size_t* i, SharedOptions* options,
                        std::string* error);
