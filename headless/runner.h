// The command-line runner: marovane --headless CARD.pce --frames N ...
#pragma once
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "headless/checks.h"
#include "headless/session.h"

struct RunnerOptions {
    std::string card;
    HeadlessOptions session;
    std::string screenshot;       // the display upright, as the player sees it
    std::string screenshot_raw;   // the display memory as held, 240 x 320
    std::string picture;      // frame_buffer of the last presented frame
    std::string wav;
    std::string record;       // a video file of the whole run
    CpuShortcuts shortcuts;   // both on unless --no-idle-skip or --plain-loop
    Checks checks;            // the options for authors' tests
};

// Fills *options from the arguments after the program name (--headless may
// be among them). Returns 1, or 0 with one line for the user in *error.
int parse_runner_arguments(const std::vector<std::string>& args, RunnerOptions* options,
                           std::string* error);

// "up+right+i" to a pad word; returns 1, or 0 for an unknown name.
int parse_pad_keys(const std::string& keys, uint16_t* pad_bits);

// Runs the whole runner mode and returns the exit status.
int runner_main(const std::vector<std::string>& args);

void print_usage();
