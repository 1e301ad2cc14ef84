// The desktop program: the window with its menu bar, the settings commands
// and the settings file, the About box, Load Cart, the Controls window and
// the short messages, on SDL and Dear ImGui.
#pragma once
#include <string>

#include "desktop/config.h"
#include "desktop/run_settings.h"
#include "frontend/options.h"

// Menu commands. The handheld's ids stand; the desktop's own follow them.
constexpr int IDM_FILE_EXIT = 40002;
constexpr int IDM_HELP_ABOUT = 40003;
constexpr int IDM_FILE_LOAD_CART = 40010;
constexpr int IDM_VIDEO_LANDSCAPE = 40019;
constexpr int IDM_VIDEO_NORMAL = 40020;
constexpr int IDM_SOUND_ON = 40024;
constexpr int IDM_SOUND_OFF = 40025;
constexpr int IDM_FRAMES_1 = 40031;
constexpr int IDM_FRAMES_2 = 40032;
constexpr int IDM_FRAMES_4 = 40033;
constexpr int IDM_VIDEO_CONSOLE = 40021;
constexpr int IDM_VIDEO_SCALE_1 = 40041;   // to IDM_VIDEO_SCALE_1 + 5 for 6x
constexpr int IDM_VIDEO_FULLSCREEN = 40050;
constexpr int IDM_VIDEO_FPS = 40051;
constexpr int IDM_INPUT_CONTROLS = 40060;
constexpr int IDM_TURBO_I_OFF = 40061;     // then slow, fast
constexpr int IDM_TURBO_II_OFF = 40064;    // then slow, fast
constexpr int IDM_INPUT_MULTITAP = 40067;
constexpr int IDM_INPUT_CONFIRM_QUIT = 40068;
// What each port holds: IDM_PORT_FIRST + port (0-4) * 4 + a PortDevice.
constexpr int IDM_PORT_FIRST = 40130;
constexpr int IDM_CONSOLE_PCE = 40150;
constexpr int IDM_CONSOLE_TG16 = 40151;
constexpr int IDM_CARD_BITS_AUTO = 40152;    // then normal, reversed: a CardBits
constexpr int IDM_MOUSE_SCALE_1 = 40155;     // to + 3: the host's pixels a count
constexpr int IDM_FOR_THIS_CARD = 40160;     // the card's own file of these settings
constexpr int IDM_GRAB_MOUSE = 40161;        // the mouse captured for the console, or let go
constexpr int IDM_FILE_RECENT_1 = 40070;   // to IDM_FILE_RECENT_1 + max_recent - 1
constexpr int IDM_FILE_RECENT_CLEAR = 40079;
constexpr int IDM_STATE_SAVE = 40080;        // to the current slot
constexpr int IDM_STATE_LOAD = 40081;
constexpr int IDM_STATE_SLOT_1 = 40082;      // to IDM_STATE_SLOT_1 + 9: the current slot
constexpr int IDM_STATE_SAVE_SLOT_1 = 40100; // to + 9
constexpr int IDM_STATE_LOAD_SLOT_1 = 40110; // to + 9
constexpr int IDM_STATE_REWIND = 40120;      // rewind on or off
constexpr int IDM_STATE_PAUSE = 40121;
constexpr int IDM_STATE_ADVANCE = 40122;
constexpr int IDM_STATE_RESET = 40123;
constexpr int IDM_STATE_RUN_AHEAD_OFF = 40124;   // then 1 and 2 frames ahead
constexpr int IDM_STATE_PAUSE_IN_MENUS = 40129;
constexpr int IDM_STATE_FAST_FORWARD_2 = 40170;   // then 4, 8 and flat out
constexpr int IDM_STATE_REWIND_SPEED_1 = 40174;   // then 2 and 4
constexpr int IDM_VIDEO_ASPECT_TV = 40180;
constexpr int IDM_VIDEO_ASPECT_SQUARE = 40181;
constexpr int IDM_VIDEO_SCALING_INTEGER = 40182;
constexpr int IDM_VIDEO_SCALING_SHARP = 40183;
constexpr int IDM_VIDEO_CROP_LINES_0 = 40184;    // then 8 and 16 lines
constexpr int IDM_VIDEO_CROP_SIDES = 40187;
constexpr int IDM_VIDEO_SCANLINES_OFF = 40188;   // then each of scanline_choices
constexpr int IDM_VIDEO_SPRITE_LIMIT = 40193;    // as the console; then none
constexpr int IDM_FILE_LIBRARY = 40200;
constexpr int IDM_FILE_RECORD = 40201;       // start or stop a recording
constexpr int IDM_STATE_CHEATS = 40202;

// The About box's size in window pixels.
constexpr int about_width = 300, about_height = 180;

// How the desktop mode starts. The data folder is set by the caller
// (set_data_folder) before run_desktop. The options below the card and
// the demo hold for this run only; the settings file keeps its own.
struct DesktopOptions {
    std::string card;           // a card to run at once; empty for none
    bool demo = false;          // play the built-in demo card
    int scale = 0;              // 1-6; 0 for the settings' scale
    bool fullscreen = false;
    int frame_skip = 0;         // 1, 2 or 4; 0 for the settings'
    int view = -1;              // a View; -1 for the settings'
    bool mute = false;
    // The console view's picture (see desktop/picture.h); -1 for the settings'.
    int aspect = -1, scaling = -1, crop_lines = -1, crop_sides = -1, scanlines = -1;
    unsigned sample_rate = 48000;   // the sound's rate for every run of the window
    std::string config_file;    // "" for config_path()
    SharedOptions devices;      // --port, --adapter, --region and --card-bits
};

// Opens the window and runs it; returns the exit code.
int run_desktop(const DesktopOptions& options);

// The menus as data, for the window and for tests: a command's state by its
// id. menu_checked is 1 or 0, or -1 for an id no menu has.
int menu_checked(int id);
bool menu_enabled(int id);
// Runs a menu command, as choosing it does.
void window_command(int id);
// The settings the program keeps (and writes when they change), and puts
// them in force.
Config& window_config();
void apply_config(const Config& config);
// The view, Sound and Frames settings in force, which the window's runs follow.
const RunSettings& window_settings();
// The settings of the controllers, the console and the card's bit order in
// force: the card's own while it has them (a run, or the last one), else
// the settings file's.
const Config& device_settings();
// The file of the card's own settings, "" before any card ran.
std::string card_settings_file();

// Where the About box goes: centred on the parent's client area, each
// coordinate truncated toward zero and never negative.
void about_position(int parent_width, int parent_height, int dialog_width, int dialog_height, int* x, int* y);

// Starts a run of the card at path on the emulation thread, as Load Cart
// does after its chooser. Refuses (returns 0 with the reason in *error) a
// path that does not name a readable card file or does not fit card_path.
int start_run(const char* path, std::string* error);
// 1 from start_run until the emulation thread has ended.
int run_in_progress();
// Ends a run in progress as the quit key does, so that its backup RAM is
// written, and waits for it; Exit does this before the window closes.
void end_run_and_wait();

// The window picture written by the screenshot key: the display upright
// as the player sees it, or the console view's native picture.
std::string screenshot_file_name(const std::string& card_path, long long unix_time);
