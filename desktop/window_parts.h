// What the parts of the desktop window share, on the window thread: the
// window's state, and the functions one part calls in another (menus and
// commands, dialogs, events, screenshots, presentation, the window itself).
#pragma once
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/demo_card.h"
#include "desktop/desktop.h"
#include "desktop/file_chooser.h"
#include "desktop/internal.h"
#include "desktop/machine_actions.h"
#include "desktop/picture.h"
#include "desktop/run_settings.h"
#include "desktop/tools.h"
#include "desktop/view.h"
#include "desktop/window.h"
#include "frontend/card_file.h"
#include "frontend/emulation.h"
#include "frontend/handheld_view.h"
#include "frontend/image_files.h"
#include "frontend/run_ahead.h"
#include "video/colour.h"

namespace fs = std::filesystem;

namespace window_parts {

const char* const turbo_labels[] = {"Off", "Slow", "Fast"};

const char* const run_ahead_labels[] = {"Off", "1 frame", "2 frames"};

// The Fast-forward speed menu's choices in its order; 0 is flat out.
constexpr int fast_forward_choices[] = {2, 4, 8, 0};

constexpr int state_slots_shown = 10;

struct Box {
    std::string text, caption;
};

struct Toast {
    std::string text;
    std::chrono::steady_clock::time_point until;
};

using Clock = std::chrono::steady_clock;

// Everything of the window, on the window thread.
struct App {
    Config config;                 // what the settings file keeps
    std::string config_file;
    // In force now: the settings, or what the command line put over them.
    int view = view_console;
    int scale = 2;
    RunSettings settings;          // the view's, Sound's and Frames' for the runs
    PictureOptions picture;        // the console view's

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* portrait_texture = nullptr;
    SDL_Texture* landscape_texture = nullptr;
    SDL_Texture* native_texture = nullptr;
    SDL_Texture* sharp_texture = nullptr;   // the sharp fill's whole-multiple step
    int sharp_w = 0, sharp_h = 0;
    bool imgui_ready = false;
    bool pace_display = false;
    bool fullscreen = false;
    bool borderless = false;       // fullscreen by hand: no window manager did it
    Clock::time_point fullscreen_check{};

    uint16_t display[display_pixels] = {};
    uint16_t rotated[display_pixels] = {};
    NativePicture native;
    uint32_t native_rgb[native_max_width * native_max_lines] = {};
    uint32_t view_rgb[display_pixels] = {};   // the handheld's views in 8-bit RGB
    bool have_frame = false;
    int texture_view = -1;         // the view whose texture holds the frame now
    uint8_t stylus = 0;            // the buttons the pen holds down

    bool quit = false;
    bool was_running = false;
    bool menu_forced = false;      // the menu bar brought up during a run
    bool menu_hover = false;       // ... or by the mouse at the window's top edge
    bool menu_open = false;        // a menu of the bar is open, as last drawn
    bool close_menus = false;      // Escape: the menus close at the next drawing
    bool holding = false;          // the game waits for a menu or a dialog
    int bar_cursor = -1;           // the keyboard or pad is on the bar, at this title (F10)
    int open_menu = -1;            // that title's menu opens at the next drawing
    bool activate = false;         // Return chose the item the keys are on
    int menu_open_frames = 0;      // drawn with a menu open, in a row
    int mouse_y = -1;              // the mouse's height in the window, as SDL last said
    bool about_open = false;
    bool controls_open = false;
    bool confirm_open = false;
    bool quit_swallowed = false;   // the quit key closed a dialog; wait for its release
    int capture_action = -1;       // the Controls window waits for a key or button
    int capture_slot = 0;
    std::string controls_note;
    std::string chooser_name;      // the last card's name, for the chooser's field
    std::string running_card;
    int controls_page = 0;         // the Controls window shows pad n + 1, or the program's keys at 5

    // The controllers, the console and the bit order: the command line's
    // for this session, over the card's own settings while it has them
    // (card_settings), over the settings file's.
    SharedOptions devices_given;
    std::string card_digest;       // of the card that ran last
    bool card_settings = false;
    bool picture_from_card = false;   // the picture in force is the card's own
    Config card_config;            // the settings file's with the card's own over them
    bool mouse_grabbed = false;    // the mouse moves the console's, not the pointer
    uint16_t mouse_held = 0;       // its buttons, as the pad word's I and II

    std::deque<Toast> toasts;
    std::deque<Box> boxes;         // guarded by box_lock
    std::mutex box_lock;

    // FPS and speed, over the last second.
    Clock::time_point rate_since = Clock::now();
    uint64_t rate_frames = 0, rate_emulated = 0;
    double fps = 0, speed = 0;
    float rate_box_height = 0;     // of the FPS box as last drawn; 0 when hidden
};

extern App app;
// 1 from start_run until the emulation thread has returned; the thread
// clears it last, so nothing of the run is left when it reads 0.
extern std::atomic<int> run_active;

void machine_state_action(int action);
void dispatch_action(int action);
std::string shortcut_of(int action);
void draw_slot_menus();
void draw_controller_menus();
Config& device_config();
void push_device_settings();
void take_card_settings(const std::string& card);
void grab_mouse(bool on);
void draw_slot_thumbnail(int slot);
void drop_slot_thumbnails();
void draw_menu_bar();
void queue_box(const char* text, const char* caption);
bool box_open();
bool dialog_open();
void update_pause();
void load_cart();
void capture_key(const SDL_Keysym& key);
void capture_button(int button);
void close_top_dialog();
void centre_next(float w, float h);
void draw_about();
void draw_confirm();
void draw_boxes();
void draw_controls();
void draw_toasts();
void draw_idle_help();
void chooser_finished();
uint16_t chord_mods(Uint16 sdl);
bool is_modifier(SDL_Keycode k);
void handle_key(const SDL_KeyboardEvent& e);
// A direction (-1 left or up, 1 right or down, 0 choose) on the menu bar
// or in the chooser, from the keys or a pad; false when neither has them.
bool steer_menus(int across, int down, bool choose, bool back);
void handle_drop(const char* file);
void handle_event(const SDL_Event& e);
std::string screenshot_folder();
void take_screenshot();
int landscape_of(int view);
void view_size(int view, int* w, int* h);
void window_size_for(int view, int scale, int* w, int* h);
void fit_window();
void set_view(int view);
void set_fullscreen(bool on);
void check_fullscreen();
void draw_machine_mark();
void draw_rate();
void update_textures();
void draw_game();
void draw_console_picture(int window_w, int window_h);
void picture_command(int id);
int picture_checked(int id);
void draw_picture_menus();
void render();
void join_run_thread();
void run_card(std::string card, const RunSettings* settings);
void toast(const std::string& text);
void save_settings();
void set_title();
void end_run_before_exit();
void box(const std::string& text, const char* caption);
void open_card(const std::string& path);
void set_icon();
bool open_window();
void close_window();
void notice_run_end();
void loop();

}  // namespace window_parts
