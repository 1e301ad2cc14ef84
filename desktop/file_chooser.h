// The Load Cart chooser: a list of the folders and matching files of one
// folder, a name field, OK and Cancel. Drawn with ImGui in the window's own
// loop, so the game and the window go on while it is open.
#pragma once
#include <string>
#include <vector>

struct ChooserRequest {
    std::string title;
    const char* filter = nullptr;     // pairs of shown text and pattern, ending in an empty text
    unsigned filter_index = 1;        // 1-based
    std::string default_extension;    // added (with a dot) to a name typed without one
    std::string folder;               // where it starts; "" for the current folder
    std::string name;                 // the name box's first text
    size_t max_path = 260;            // room for the path, terminator included
};

void chooser_begin(const ChooserRequest& request);
bool chooser_is_open();
// Draws the chooser centred in a w x h window.
void chooser_draw(int window_width, int window_height);
// 0 while open or idle, 1 once a file was chosen, -1 when cancelled; reading
// a 1 or -1 hands it over (the next read is 0).
int chooser_take_outcome();
std::string chooser_result();
// From the keys or a pad: the list's cursor a row up (-1) or down (1),
// its name put in the name field; the name field's name chosen (a folder
// opens); the chooser closed.
void chooser_move(int rows);
void chooser_choose();
void chooser_cancel();
// The chosen file could not be used: the chooser opens again with why.
void chooser_refuse(const std::string& why);
// The folder shown and the name typed, to start there next time.
std::string chooser_folder();
std::string chooser_name();

// The parts that need no drawing, for tests.
// Patterns of a filter string ("Text\0*.a;*.b\0...\0"), entry index 1-based.
std::vector<std::string> filter_patterns(const char* filter, unsigned index);
bool matches_pattern(const std::string& name, const std::string& pattern);
// The name the user typed, completed with the default extension when it
// has none, and made absolute against folder.
std::string chosen_path(const std::string& folder, const std::string& name, const char* default_extension);
