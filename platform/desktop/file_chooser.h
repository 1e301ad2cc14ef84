// The open-file dialog's chooser: a list of the folders and matching files
// of one folder, a name field, OK and Cancel. Drawn with ImGui inside the
// window system's modal loop.
#pragma once
#include <string>
#include <vector>

#include "platform/desktop/window_system.h"

void chooser_begin(const OPENFILENAME& dialog);
// Draws the chooser centred in a w x h window.
void chooser_draw(int window_width, int window_height);
// 0 while open, 1 when a file was chosen, -1 when cancelled.
int chooser_outcome();
std::string chooser_result();

// The parts that need no drawing, for tests.
// Patterns of a filter string ("Text\0*.a;*.b\0...\0"), entry index 1-based.
std::vector<std::string> filter_patterns(const char* filter, unsigned index);
bool matches_pattern(const std::string& name, const std::string& pattern);
// The name the user typed, completed with the default extension when it
// has none, and made absolute against folder.
std::string chosen_path(const std::string& folder, const std::string& name, const char* default_extension);
