// Keys of a run without a keyboard: a script of pad bytes by sampled frame,
// and the quit key held from a given sampled frame on.
#pragma once
#include <vector>

#include "headless/session.h"
#include "frontend/keys.h"

extern const KeyBackend headless_key_backend;

// presses: each entry holds its pad bits from its frame until the next entry
// (frames counted from 0 by begin_key_sample). quit_frame < 0: never quit.
// Call while no run is on.
void headless_keys_script(const std::vector<HeadlessPress>& presses, int quit_frame);
// Frames sampled since the script was set.
int headless_keys_frames_sampled();
