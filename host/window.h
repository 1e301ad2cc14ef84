// The desktop program: the main window with its menu bar, the settings
// commands, the About box, Load Cart and the message loop.
#pragma once
#include <string>

#include "platform/desktop/window_system.h"

// Resource identifiers.
constexpr int IDS_APP_TITLE = 1;        // "Marovane"
constexpr int IDS_CLASS_NAME = 3;       // "TULKOSAR"
constexpr int IDS_FILE = 40006;
constexpr int IDS_VIDEO = 40018;
constexpr int IDS_SOUND = 40023;
constexpr int IDS_FRAMES = 40030;
constexpr int IDS_HELP = 40009;
constexpr int IDC_ACCELERATORS = 3;
constexpr int IDD_ABOUTBOX = 103;
constexpr int IDM_MENU = 104;           // the menu and the menu-bar template
constexpr int IDI_APP_ICON = 111;

// Menu commands.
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
// The drop-down buttons of the menu bar.
constexpr int IDB_FILE = 40004;
constexpr int IDB_VIDEO = 40027;
constexpr int IDB_SOUND = 40026;
constexpr int IDB_FRAMES = 40028;
constexpr int IDB_HELP = 40007;

extern const ModuleResources marovane_resources;
extern HINSTANCE app_instance;
extern HWND main_window;
extern HWND menu_bar;
extern HMENU bar_menu;
extern char file_name_buffer[260];

int win_main(HINSTANCE instance, int show_command);
int init_instance(HINSTANCE instance, int show_command);
int register_main_class(HINSTANCE instance, const char* class_name);
HWND create_menu_bar(HWND window);
LRESULT main_window_proc(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);
intptr_t about_dialog_proc(HWND dialog, unsigned message, WPARAM wparam, LPARAM lparam);

// Where the About box goes: centred on the parent's client area, each
// coordinate truncated toward zero and never negative.
void about_position(int parent_width, int parent_height, int dialog_width, int dialog_height, int* x, int* y);

// Starts a run of the card at path on the emulation thread, as Load Cart
// does after its dialog. Refuses (message box, returns 0) a path that does
// not name a readable card file or does not fit card_path.
int start_run(const char* path);
// 1 from start_run until the emulation thread has ended.
int run_in_progress();

// How the desktop mode starts. The data folder is set by the caller
// (set_data_folder) before run_desktop.
struct DesktopOptions {
    std::string card;   // a card to run at once; empty for none
    bool demo = false;  // play the built-in demo card
    int scale = 2;      // whole multiple of the handheld's display
};

// Opens the window and runs its message loop; returns the exit code.
int run_desktop(const DesktopOptions& options);
