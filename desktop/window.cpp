// The window thread of the desktop program: the window and its menu bar, the
// settings commands, the About box, Load Cart, the Controls window, the
// short messages, and the loop that draws the game.
//
// This is the handheld's program on a desktop. Its menu ids, labels, check
// marks, accelerators (Alt+/ About, Alt+F4 Exit), texts and About box stand;
// where the handheld's behaviour makes no sense on a desktop, the desktop's
// holds: the settings are kept in a file, the first-run frame setting is
// 1/1 and the view is the console's whole picture, a missing sound device
// is a short message instead of a box, and messages that need no answer
// appear in a corner of the window.
#include "desktop/window.h"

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
#include "frontend/emulation.h"
#include "frontend/image_files.h"
#include "frontend/handheld_view.h"
#include "desktop/machine_actions.h"
#include "frontend/run_ahead.h"
#include "frontend/settings.h"
#include "desktop/desktop.h"
#include "desktop/file_chooser.h"
#include "desktop/internal.h"
#include "desktop/view.h"

#ifndef MAROVANE_VERSION
#define MAROVANE_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

const char* const about_lines[] = {
    "Marovane " MAROVANE_VERSION,
    "An emulator of the PC Engine",
    "for HuCard games.",
    "",
    "Arrows move, X is I, Z is II,",
    "Right Shift Select, Enter Run.",
    "Escape ends a run, Tab runs fast.",
};

const char* const icon_rows[] = {
    "................................", "................................", "................................",
    "................................", "................................", "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...", "...kwwwwwwwwwwwwwwwwwwwwwwwwk...", "...kooooooooooooooooooooooook...",
    "...kooooooooooooooooooooooook...", "...kooooooooooooooooooooooook...", "...kooooooooooooooooooooooook...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...", "...kwwwwwwwwwwwwwwwwwwwwwwwwk...", "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kwwwwwkkkwwwwwwwwwwwwwwwwk...", "...kwwwwwkkkwwwwwwwwwwwwwwwwk...", "...kwwwwwkkkwwwwwwwwwwwooowwk...",
    "...kwwkkkkkkkkkwwwwwwwwooowwk...", "...kwwkkkkkkkkkwwwwwwwwooowwk...", "...kwwkkkkkkkkkwwwwooowwwwwwk...",
    "...kwwwwwkkkwwwwwwwooowwwwwwk...", "...kwwwwwkkkwwwwwwwooowwwwwwk...", "...kwwwwwkkkwwwwwwwwwwwwwwwwk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...", "...kwwwwwwwwwwwwwwwwwwwwwwwwk...", "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "................................", "................................", "................................",
    "................................", "................................",
};

// The menus: the handheld's five in their order with the desktop's Input
// menu before Help. An item's state comes from the settings it shows.
struct Item {
    int id;          // 0 for a separator
    const char* label;
    int action;      // whose key is shown beside it, or -1
};
struct Popup {
    const char* label;
    std::vector<Item> items;
};

const std::vector<Popup>& menus() {
    static const std::vector<Popup> m = {
        {"File", {{IDM_FILE_LOAD_CART, "Load Cart...", -1}, {IDM_FILE_EXIT, "Exit", act_exit}}},
        {"Video",
         {{IDM_VIDEO_NORMAL, "Normal", -1},
          {IDM_VIDEO_LANDSCAPE, "Landscape", -1},
          {IDM_VIDEO_CONSOLE, "Console", -1},
          {IDM_VIDEO_FULLSCREEN, "Fullscreen", act_fullscreen},
          {IDM_VIDEO_FPS, "Show FPS and speed", -1}}},
        {"Sound", {{IDM_SOUND_OFF, "Off", -1}, {IDM_SOUND_ON, "On", -1}}},
        {"Frames", {{IDM_FRAMES_1, "1/1", -1}, {IDM_FRAMES_2, "1/2", -1}, {IDM_FRAMES_4, "1/4", -1}}},
        {"Input",
         {{IDM_INPUT_CONTROLS, "Controls...", -1},
          {IDM_INPUT_MULTITAP, "Multi-pad adapter", -1},
          {IDM_INPUT_CONFIRM_QUIT, "Escape asks before ending a run", -1}}},
        {"State",
         {{IDM_STATE_SAVE, "Save state", act_save_state},
          {IDM_STATE_LOAD, "Load state", act_load_state},
          {0, "", -1},
          {IDM_STATE_REWIND, "Rewind", act_rewind},
          {0, "", -1},
          {IDM_STATE_PAUSE, "Pause", act_pause},
          {IDM_STATE_ADVANCE, "Advance one frame", act_frame_advance},
          {IDM_STATE_RESET, "Reset", act_reset}}},
        {"Help", {{IDM_HELP_ABOUT, "About", act_about}}},
    };
    return m;
}

const char* const turbo_labels[] = {"Off", "Slow", "Fast"};
const char* const run_ahead_labels[] = {"Off", "1 frame", "2 frames"};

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

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* portrait_texture = nullptr;
    SDL_Texture* landscape_texture = nullptr;
    SDL_Texture* native_texture = nullptr;
    bool imgui_ready = false;
    bool pace_display = false;
    bool fullscreen = false;
    bool borderless = false;       // fullscreen by hand: no window manager did it
    Clock::time_point fullscreen_check{};

    uint16_t display[display_pixels] = {};
    uint16_t rotated[display_pixels] = {};
    NativePicture native;
    uint32_t native_rgb[native_max_width * native_max_lines] = {};
    bool have_frame = false;
    uint8_t stylus = 0;            // the buttons the pen holds down

    bool quit = false;
    bool was_running = false;
    bool menu_forced = false;      // the menu bar brought up during a run
    bool menu_hover = false;       // ... or by the mouse at the window's top edge
    int mouse_y = -1;              // the mouse's height in the window, as SDL last said
    bool about_open = false;
    bool controls_open = false;
    bool confirm_open = false;
    bool quit_swallowed = false;   // the quit key closed a dialog; wait for its release
    int capture_action = -1;       // the Controls window waits for a key or button
    int capture_slot = 0;
    std::string controls_note;
    std::string chooser_name = "CART.PCE";
    std::string running_card;

    std::deque<Toast> toasts;
    std::deque<Box> boxes;         // guarded by box_lock
    std::mutex box_lock;

    // FPS and speed, over the last second.
    Clock::time_point rate_since = Clock::now();
    uint64_t rate_frames = 0, rate_emulated = 0;
    double fps = 0, speed = 0;
};

App app;

// 1 from start_run until the emulation thread has returned; the thread
// clears it last, so nothing of the run is left when it reads 0.
std::atomic<int> run_active{0};

// The emulation thread of the run in progress or of the last one.
std::thread run_thread;

void join_run_thread() {
    if (run_thread.joinable()) run_thread.join();
}

void run_card(std::string card) {
    desktop_run(card);
    desktop_run_ended();
    run_active.store(0);
    desktop_wake();
}

void toast(const std::string& text) {
    std::fprintf(stderr, "marovane: %s\n", text.c_str());
    app.toasts.push_back(Toast{text, Clock::now() + std::chrono::seconds(4)});
    while (app.toasts.size() > 4) app.toasts.pop_front();
}

void queue_box(const char* text, const char* caption) {
    {
        std::lock_guard<std::mutex> guard(app.box_lock);
        app.boxes.push_back(Box{text ? text : "", caption ? caption : ""});
    }
    desktop_wake();
}

bool box_open() {
    std::lock_guard<std::mutex> guard(app.box_lock);
    return !app.boxes.empty();
}

bool dialog_open() {
    return app.about_open || app.controls_open || app.confirm_open || chooser_is_open() || box_open();
}

// The game waits while the About box, the Controls window or the question
// before ending a run is open.
void update_pause() { hold_for_dialog(app.about_open || app.controls_open || app.confirm_open); }

void save_settings() {
    std::string error;
    if (!save_config(app.config_file, app.config, &error)) toast("Settings not saved: " + error);
}

int landscape_of(int view) { return view == view_normal ? 0 : 1; }

void view_size(int view, int* w, int* h) {
    if (view == view_normal) {
        *w = portrait_view_width;
        *h = portrait_view_height;
    } else if (view == view_landscape) {
        *w = portrait_view_height;
        *h = portrait_view_width;
    } else {
        *w = console_view_width;
        *h = console_view_height;
    }
}

void fit_window() {
    if (!app.window || app.fullscreen) return;
    int w, h;
    view_size(app.view, &w, &h);
    SDL_SetWindowSize(app.window, w * app.scale, h * app.scale);
}

void set_view(int view) {
    app.view = view;
    landscape_mode.store(landscape_of(view));
    fit_window();
}

void set_fullscreen(bool on) {
    app.fullscreen = on;
    if (!app.window) return;
    if (app.borderless && !on) {
        SDL_SetWindowBordered(app.window, SDL_TRUE);
        app.borderless = false;
        fit_window();
        SDL_SetWindowPosition(app.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    SDL_SetWindowFullscreen(app.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    app.fullscreen_check = on ? Clock::now() + std::chrono::milliseconds(500) : Clock::time_point{};
    if (!on) fit_window();
}

// Without a window manager nobody carries out a fullscreen request; the
// window then covers the screen itself, without a border.
void check_fullscreen() {
    if (!app.fullscreen || app.borderless || app.fullscreen_check == Clock::time_point{} ||
        Clock::now() < app.fullscreen_check)
        return;
    app.fullscreen_check = Clock::time_point{};
    SDL_Rect bounds;
    int w = 0, h = 0;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(app.window), &bounds) != 0) return;
    desktop_window_size(app.window, &w, &h);
    if (w == bounds.w && h == bounds.h) return;
    SDL_SetWindowFullscreen(app.window, 0);
    SDL_SetWindowBordered(app.window, SDL_FALSE);
    SDL_SetWindowPosition(app.window, bounds.x, bounds.y);
    SDL_SetWindowSize(app.window, bounds.w, bounds.h);
    app.borderless = true;
}

void set_title() {
    if (!app.window) return;
    std::string title = "Marovane";
    if (!app.running_card.empty()) title += " - " + fs::path(app.running_card).stem().string();
    SDL_SetWindowTitle(app.window, title.c_str());
}

// Exit during a run first ends the run the way the quit key does, so that
// its backup RAM is written, and waits for the emulation thread.
void end_run_before_exit() {
    if (!run_active.load()) return;
    request_quit();
    auto give_up = Clock::now() + std::chrono::seconds(10);
    while (run_active.load() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (run_active.load()) {
        // A run that never reaches its vertical blank cannot be stopped.
        std::fprintf(stderr, "marovane: the run did not end; leaving without writing the backup RAM\n");
        std::_Exit(0);
    }
    join_run_thread();
}

void load_cart() {
    if (run_active.load() || chooser_is_open()) return;
    ChooserRequest r;
    r.title = "Load a cartridge";
    r.filter = "Cart (*.pce)\0*.pce\0";
    r.filter_index = 1;
    r.default_extension = "pce";
    r.folder = app.config.last_folder;
    r.name = app.chooser_name;
    r.max_path = card_path_size;
    chooser_begin(r);
}

// A box of the window thread's own, on stderr too.
void box(const std::string& text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    queue_box(text.c_str(), caption);
}

void open_card(const std::string& path) {
    std::string error;
    if (!start_run(path.c_str(), &error)) box("Cannot load the cartridge.\n" + error, "Error!");
}

// A colour of the colour table (GGGRRRBBB) at full strength in each channel.
uint32_t colour_to_argb(uint16_t c) {
    int r = (c >> 3) & 7, g = (c >> 6) & 7, b = c & 7;
    return 0xFF000000u | uint32_t(r * 255 / 7) << 16 | uint32_t(g * 255 / 7) << 8 | uint32_t(b * 255 / 7);
}

uint16_t colour_to_rgb565(uint16_t c) {
    int r = (c >> 3) & 7, g = (c >> 6) & 7, b = c & 7;
    return uint16_t((r * 31 / 7) << 11 | (g * 63 / 7) << 5 | (b * 31 / 7));
}

std::string screenshot_folder() { return data_folder() + "/screenshots"; }

// The picture as the player sees it, upright.
void take_screenshot() {
    if (!app.have_frame) {
        toast("No picture to keep yet");
        return;
    }
    std::error_code ec;
    fs::create_directories(screenshot_folder(), ec);
    std::string path = screenshot_folder() + "/" +
                       screenshot_file_name(app.running_card.empty() ? "marovane" : app.running_card,
                                            (long long)std::time(nullptr));
    for (int n = 2; fs::exists(path, ec); ++n)
        path = path.substr(0, path.rfind(n == 2 ? ".png" : "-")) + "-" + std::to_string(n) + ".png";
    std::string error;
    bool ok;
    if (app.view == view_console) {
        std::vector<uint16_t> pixels(size_t(app.native.width) * size_t(app.native.lines));
        for (int y = 0; y < app.native.lines; ++y)
            for (int x = 0; x < app.native.width; ++x)
                pixels[size_t(y * app.native.width + x)] = colour_to_rgb565(app.native.pixels[y * native_max_width + x]);
        ok = app.native.width > 0 && app.native.lines > 0 &&
             write_png_rgb565(path, pixels.data(), app.native.width, app.native.lines, &error);
    } else if (app.view == view_landscape) {
        ok = write_png_rgb565(path, app.rotated, portrait_view_height, portrait_view_width, &error);
    } else {
        ok = write_png_rgb565(path, app.display, portrait_view_width, portrait_view_height, &error);
    }
    if (ok) toast("Screenshot written: " + path);
    else toast("Screenshot not written: " + (error.empty() ? path : error));
}

// Save states, pause, frame advance and reset: desktop/machine_actions.
void machine_state_action(int action) {
    if (!run_active.load()) return;
    machine_action(action);
}

// Every key press of the program comes here.
void dispatch_action(int action) {
    switch (action) {
    case act_exit: window_command(IDM_FILE_EXIT); break;
    case act_about: window_command(IDM_HELP_ABOUT); break;
    case act_fullscreen: window_command(IDM_VIDEO_FULLSCREEN); break;
    case act_screenshot: take_screenshot(); break;
    case act_menu_bar:
        app.menu_forced = !app.menu_forced;
        break;
    case act_quit:
        // With confirm_quit the quit key asks first (the held key is not
        // handed to the machine then).
        if (run_active.load() && app.config.confirm_quit && !dialog_open()) {
            app.confirm_open = true;
            update_pause();
        }
        break;
    default:
        if (action >= act_save_state) machine_state_action(action);
        break;
    }
}

uint16_t chord_mods(Uint16 sdl) {
    uint16_t m = 0;
    if (sdl & KMOD_CTRL) m |= mod_ctrl;
    if (sdl & KMOD_SHIFT) m |= mod_shift;
    if (sdl & KMOD_ALT) m |= mod_alt;
    return m;
}

bool is_modifier(SDL_Keycode k) {
    return k == SDLK_LSHIFT || k == SDLK_RSHIFT || k == SDLK_LCTRL || k == SDLK_RCTRL || k == SDLK_LALT ||
           k == SDLK_RALT || k == SDLK_LGUI || k == SDLK_RGUI;
}

void capture_key(const SDL_Keysym& key) {
    int a = app.capture_action;
    ActionKind kind = action_info(a).kind;
    // A press action waits past its modifiers for the key they go with.
    if (kind == ActionKind::press && is_modifier(key.sym)) return;
    KeyChord chord{key.sym, kind == ActionKind::press ? chord_mods(key.mod) : uint16_t(0)};
    std::string why;
    if (bind_key(&app.config.bindings, a, app.capture_slot, chord, &why)) {
        app.controls_note.clear();
        save_settings();
    } else {
        app.controls_note = why;
        toast(why);
    }
    app.capture_action = -1;
}

void capture_button(int button) {
    std::string why;
    if (bind_button(&app.config.bindings, app.capture_action, button, &why)) {
        app.controls_note.clear();
        save_settings();
    } else {
        app.controls_note = why;
        toast(why);
    }
    app.capture_action = -1;
}

void close_top_dialog() {
    {
        std::lock_guard<std::mutex> guard(app.box_lock);
        if (!app.boxes.empty()) {
            app.boxes.pop_front();
            return;
        }
    }
    if (app.confirm_open) app.confirm_open = false;
    else if (app.about_open) app.about_open = false;
    else if (app.controls_open && app.capture_action < 0) app.controls_open = false;
    update_pause();
}

void handle_key(const SDL_KeyboardEvent& e) {
    if (app.capture_action >= 0) {
        if (!e.repeat) capture_key(e.keysym);
        return;
    }
    KeyChord pressed{e.keysym.sym, chord_mods(e.keysym.mod)};
    int action = action_for_key(app.config.bindings, pressed);
    // Exit works whatever is open.
    if (action == act_exit && !e.repeat) {
        dispatch_action(action);
        return;
    }
    if (dialog_open()) {
        // Return and Escape answer the dialog on top; the chooser has its own.
        if (chooser_is_open()) {
            if (action == act_quit) app.quit_swallowed = true;
            return;
        }
        bool enter = e.keysym.sym == SDLK_RETURN || e.keysym.sym == SDLK_KP_ENTER;
        bool escape = e.keysym.sym == SDLK_ESCAPE;
        if (enter && app.confirm_open && !box_open()) {
            app.confirm_open = false;
            request_quit();
            update_pause();
        } else if (enter || escape) {
            close_top_dialog();
        }
        // The key that closed a dialog does not also reach the game.
        app.quit_swallowed = true;
        return;
    }
    if (action < 0) return;
    if (e.repeat && action != act_frame_advance) return;
    // ImGui's text fields keep their keys.
    if (ImGui::GetIO().WantTextInput) return;
    if (action_info(action).kind != ActionKind::pad) dispatch_action(action);
}

void handle_drop(const char* file) {
    if (run_active.load()) {
        toast("A card is running: end it before dropping another");
        return;
    }
    open_card(file);
}

void handle_event(const SDL_Event& e) {
    if (app.imgui_ready) ImGui_ImplSDL2_ProcessEvent(&e);
    switch (e.type) {
    case SDL_QUIT:
        app.quit = true;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) app.quit = true;
        break;
    case SDL_KEYDOWN:
        handle_key(e.key);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        if (app.capture_action >= 0) capture_button(e.cbutton.button);
        break;
    case SDL_MOUSEMOTION:
        app.mouse_y = e.motion.y;
        if (run_active.load() && e.motion.y <= 2) app.menu_hover = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.button != SDL_BUTTON_LEFT) break;
        if (e.type == SDL_MOUSEBUTTONUP) {
            // Lifting the pen counts wherever it happens.
            app.stylus = 0;
            desktop_set_stylus(0);
            break;
        }
        if (dialog_open() || ImGui::GetIO().WantCaptureMouse || app.view == view_console) break;
        int w = 0, h = 0;
        SDL_GetWindowSize(app.window, &w, &h);
        int landscape = landscape_of(app.view);
        int cx, cy;
        if (window_to_client(view_rect(w, h, landscape), landscape, e.button.x, e.button.y, &cx, &cy))
        {
            // A press holds until the pen is lifted, wherever it moves.
            app.stylus |= stylus_buttons(cx, cy, landscape);
            desktop_set_stylus(app.stylus);
        }
        break;
    }
    case SDL_DROPFILE:
        if (e.drop.file) handle_drop(e.drop.file);
        SDL_free(e.drop.file);
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED: {
        std::string said = desktop_controller_event(e);
        if (!said.empty()) toast(said);
        break;
    }
    default:
        break;
    }
}

std::string shortcut_of(int action) {
    if (action < 0) return "";
    return chord_name(app.config.bindings[size_t(action)].keys[0]);
}

// The State menu's slots, each with the date of its state: the slot F5
// and F7 use, and a save or a load of any slot.
void draw_slot_menus() {
    bool on = run_active.load() != 0;
    auto submenu = [&](const char* title, int first_id, int first_action, bool loading) {
        if (!ImGui::BeginMenu(title, on)) return;
        for (int s = 1; s <= state_slots_shown; ++s) {
            std::string label = slot_label(s) + "##" + title;
            std::string key = first_action < 0 ? "" : shortcut_of(first_action + s - 1);
            bool checked = first_id == IDM_STATE_SLOT_1 && current_slot() == s;
            bool enabled = !loading || slot_info(s).used;
            if (ImGui::MenuItem(label.c_str(), key.empty() ? nullptr : key.c_str(), checked, enabled))
                window_command(first_id + s - 1);
        }
        ImGui::EndMenu();
    };
    submenu("Slot", IDM_STATE_SLOT_1, -1, false);
    submenu("Save to slot", IDM_STATE_SAVE_SLOT_1, act_save_slot_1, false);
    submenu("Load from slot", IDM_STATE_LOAD_SLOT_1, act_load_slot_1, true);
}

void draw_menu_bar() {
    if (!ImGui::BeginMainMenuBar()) return;
    for (const Popup& p : menus()) {
        if (!ImGui::BeginMenu(p.label)) continue;
        bool sound = std::strcmp(p.label, "Sound") == 0;
        if (sound && !desktop_sound_available()) ImGui::TextDisabled("No sound device");
        for (const Item& item : p.items) {
            if (item.id == 0) {
                ImGui::Separator();
                continue;
            }
            std::string keys = shortcut_of(item.action);
            if (ImGui::MenuItem(item.label, keys.empty() ? nullptr : keys.c_str(), menu_checked(item.id) == 1,
                                menu_enabled(item.id)))
                window_command(item.id);
            if (item.id == IDM_FILE_LOAD_CART && ImGui::BeginMenu("Recent cards", !app.config.recent.empty())) {
                for (size_t i = 0; i < app.config.recent.size(); ++i) {
                    std::string label = fs::path(app.config.recent[i]).filename().string() + "##" + std::to_string(i);
                    if (ImGui::MenuItem(label.c_str(), nullptr, false, !run_active.load()))
                        window_command(IDM_FILE_RECENT_1 + int(i));
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.config.recent[i].c_str());
                }
                ImGui::Separator();
                if (ImGui::MenuItem("Clear the list")) window_command(IDM_FILE_RECENT_CLEAR);
                ImGui::EndMenu();
            }
            if (item.id == IDM_STATE_LOAD) draw_slot_menus();
            if (item.id == IDM_STATE_REWIND && ImGui::BeginMenu("Run ahead")) {
                for (int k = 0; k <= max_run_ahead; ++k)
                    if (ImGui::MenuItem(run_ahead_labels[k], nullptr, menu_checked(IDM_STATE_RUN_AHEAD_OFF + k) == 1))
                        window_command(IDM_STATE_RUN_AHEAD_OFF + k);
                ImGui::EndMenu();
            }
            if (item.id == IDM_VIDEO_CONSOLE) {
                if (ImGui::BeginMenu("Scale")) {
                    for (int s = min_scale; s <= max_scale; ++s) {
                        std::string label = std::to_string(s) + "x";
                        int id = IDM_VIDEO_SCALE_1 + s - 1;
                        if (ImGui::MenuItem(label.c_str(), nullptr, menu_checked(id) == 1)) window_command(id);
                    }
                    ImGui::EndMenu();
                }
            }
            if (item.id == IDM_INPUT_CONTROLS) {
                for (int b = 0; b < 2; ++b) {
                    if (!ImGui::BeginMenu(b == 0 ? "Turbo I" : "Turbo II")) continue;
                    for (int r = 0; r < 3; ++r) {
                        int id = (b == 0 ? IDM_TURBO_I_OFF : IDM_TURBO_II_OFF) + r;
                        if (ImGui::MenuItem(turbo_labels[r], nullptr, menu_checked(id) == 1)) window_command(id);
                    }
                    ImGui::EndMenu();
                }
            }
        }
        if (sound) {
            ImGui::Separator();
            int v = app.config.volume;
            ImGui::SetNextItemWidth(140);
            if (ImGui::SliderInt("Volume", &v, 0, 100, "%d%%")) {
                app.config.volume = v;
                desktop_set_volume(v);
            }
            if (ImGui::IsItemDeactivatedAfterEdit()) save_settings();
        }
        ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
}

void centre_next(float w, float h) {
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2((size.x - w) / 2, (size.y - h) / 2));
    ImGui::SetNextWindowSize(ImVec2(w, h));
}

constexpr ImGuiWindowFlags dialog_flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

void draw_about() {
    if (!app.about_open) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    int x, y;
    about_position(w, h, about_width, about_height, &x, &y);
    ImGui::SetNextWindowPos(ImVec2(float(x), float(y)));
    ImGui::SetNextWindowSize(ImVec2(float(about_width), float(about_height)));
    if (ImGui::Begin("About Marovane", nullptr, dialog_flags)) {
        for (const char* line : about_lines) ImGui::TextUnformatted(line);
        ImGui::SetCursorPos(ImVec2(float(about_width) - 80, float(about_height) - 34));
        if (ImGui::Button("OK", ImVec2(70, 0))) {
            app.about_open = false;
            update_pause();
        }
    }
    ImGui::End();
}

void draw_confirm() {
    if (!app.confirm_open) return;
    centre_next(280, 96);
    if (ImGui::Begin("End the game?", nullptr, dialog_flags)) {
        ImGui::TextWrapped("End this run? Saved games are written.");
        if (ImGui::Button("End it", ImVec2(110, 0))) {
            app.confirm_open = false;
            request_quit();
            update_pause();
        }
        ImGui::SameLine();
        if (ImGui::Button("Keep playing", ImVec2(110, 0))) {
            app.confirm_open = false;
            update_pause();
        }
    }
    ImGui::End();
}

void draw_boxes() {
    Box box;
    {
        std::lock_guard<std::mutex> guard(app.box_lock);
        if (app.boxes.empty()) return;
        box = app.boxes.front();
    }
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x / 2, ImGui::GetIO().DisplaySize.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0), ImVec2(ImGui::GetIO().DisplaySize.x - 20, 400));
    std::string title = box.caption + "##box";
    if (ImGui::Begin(title.c_str(), nullptr, dialog_flags | ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x - 60);
        ImGui::TextUnformatted(box.text.c_str());
        ImGui::PopTextWrapPos();
        if (ImGui::Button("OK", ImVec2(70, 0))) close_top_dialog();
    }
    ImGui::End();
}

void draw_controls() {
    if (!app.controls_open) return;
    ImVec2 size = ImGui::GetIO().DisplaySize;
    float w = std::min(size.x - 16, 560.0f), h = std::min(size.y - 40, 520.0f);
    centre_next(w, h);
    if (ImGui::Begin("Controls", nullptr, dialog_flags)) {
        // One line for the hint or the refusal, so the rows never move.
        if (app.controls_note.empty()) ImGui::TextUnformatted("Click a key or button to change it, then press the new one.");
        else ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", app.controls_note.c_str());
        float table_h = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeightWithSpacing() - 4;
        if (ImGui::BeginTable("bindings", 4, ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV,
                              ImVec2(0, table_h))) {
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Action");
            ImGui::TableSetupColumn("Key");
            ImGui::TableSetupColumn("Other key");
            ImGui::TableSetupColumn("Controller");
            ImGui::TableHeadersRow();
            for (int a = 0; a < action_count; ++a) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(action_info(a).label);
                const Binding& b = app.config.bindings[size_t(a)];
                for (int slot = 0; slot < 3; ++slot) {
                    ImGui::TableNextColumn();
                    std::string text = slot < 2 ? chord_name(b.keys[slot]) : button_name(b.button);
                    if (text.empty()) text.push_back('-');
                    text += "##";
                    text += std::to_string(a);
                    text += '.';
                    text += std::to_string(slot);
                    if (ImGui::SmallButton(text.c_str())) {
                        app.capture_action = a;
                        app.capture_slot = slot;
                        ImGui::OpenPopup("capture");
                    }
                }
            }
            ImGui::EndTable();
        }
        if (ImGui::Button("Defaults")) {
            app.config.bindings = default_bindings();
            app.controls_note.clear();
            save_settings();
        }
        ImGui::SameLine();
        if (ImGui::Button("Close")) {
            app.controls_open = false;
            app.capture_action = -1;
            update_pause();
        }
        if (app.capture_action >= 0) {
            ImGui::OpenPopup("capture");
            if (ImGui::BeginPopupModal("capture", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                bool button = app.capture_slot == 2;
                ImGui::Text("%s for \"%s\"...", button ? "Press a controller button" : "Press a key",
                            action_info(app.capture_action).label);
                if (ImGui::Button("Clear")) {
                    if (button) app.config.bindings[size_t(app.capture_action)].button = -1;
                    else app.config.bindings[size_t(app.capture_action)].keys[app.capture_slot] = KeyChord{};
                    app.capture_action = -1;
                    save_settings();
                }
                ImGui::SameLine();
                if (ImGui::Button("Cancel")) app.capture_action = -1;
                if (app.capture_action < 0) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
    }
    ImGui::End();
}

void draw_toasts() {
    auto now = Clock::now();
    while (!app.toasts.empty() && app.toasts.front().until <= now) app.toasts.pop_front();
    if (app.toasts.empty()) return;
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(8, size.y - 8), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(size.x - 16, size.y / 2));
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##messages", nullptr, flags)) {
        ImGui::PushTextWrapPos(size.x - 40);
        for (const Toast& t : app.toasts) ImGui::TextUnformatted(t.text.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::End();
}

void draw_idle_help() {
    if (run_active.load() || app.have_frame || dialog_open()) return;
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(size.x / 2, size.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_NoBackground;
    auto key = [](int a) { return chord_name(app.config.bindings[size_t(a)].keys[0]); };
    if (ImGui::Begin("##idle", nullptr, flags)) {
        ImGui::TextUnformatted("Open a card with File > Load Cart...");
        ImGui::TextUnformatted("or drop a .pce file on this window.");
        ImGui::Spacing();
        ImGui::Text("%s %s %s %s move, %s is I, %s is II,", key(act_up).c_str(), key(act_down).c_str(),
                    key(act_left).c_str(), key(act_right).c_str(), key(act_i).c_str(), key(act_ii).c_str());
        ImGui::Text("%s is Select, %s is Run.", key(act_select).c_str(), key(act_run).c_str());
        ImGui::Text("%s ends a run, %s held runs fast.", key(act_quit).c_str(), key(act_fast_forward).c_str());
        ImGui::Text("%s fullscreen, %s screenshot, %s menu.", key(act_fullscreen).c_str(), key(act_screenshot).c_str(),
                    key(act_menu_bar).c_str());
        ImGui::Text("%s saves the game, %s loads it, %s rewinds,", key(act_save_state).c_str(),
                    key(act_load_state).c_str(), key(act_rewind).c_str());
        ImGui::Text("%s pauses, %s resets.", key(act_pause).c_str(), key(act_reset).c_str());
    }
    ImGui::End();
}

// "Paused" over a paused game's picture, "Rewind" while it runs back.
void draw_machine_mark() {
    if (!run_active.load()) return;
    const char* mark = machine_rewinding() ? "Rewind" : machine_paused() ? "Paused" : nullptr;
    if (!mark) return;
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(size.x / 2, 28), ImGuiCond_Always, ImVec2(0.5f, 0));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##mark", nullptr, flags)) {
        ImGui::SetWindowFontScale(2.0f);
        ImGui::TextUnformatted(mark);
    }
    ImGui::End();
}

void draw_rate() {
    if (!app.config.show_fps) return;
    auto now = Clock::now();
    double seconds = std::chrono::duration<double>(now - app.rate_since).count();
    if (seconds >= 1.0) {
        uint64_t frames = desktop_frames_presented(), emulated = desktop_frames_sampled();
        app.fps = double(frames - app.rate_frames) / seconds;
        // The machine's own rate: 7,160,000 / (263 x 453) frames a second.
        app.speed = double(emulated - app.rate_emulated) / seconds / (7160000.0 / (263.0 * 453.0)) * 100.0;
        app.rate_frames = frames;
        app.rate_emulated = emulated;
        app.rate_since = now;
    }
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(size.x - 8, size.y - 8), ImGuiCond_Always, ImVec2(1, 1));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs;
    if (ImGui::Begin("##rate", nullptr, flags)) ImGui::Text("%.1f fps, speed %.0f%%", app.fps, app.speed);
    ImGui::End();
}

// Only the current view's texture is made: a frame costs one conversion
// and one upload.
void update_textures() {
    if (!desktop_take_frame(app.display, &app.native)) return;
    app.have_frame = true;
    if (app.view == view_normal) {
        SDL_UpdateTexture(app.portrait_texture, nullptr, app.display, portrait_view_width * 2);
    } else if (app.view == view_landscape) {
        // The display turned back the quarter turn the presentation applied.
        upright_view(app.display, 1, app.rotated);
        SDL_UpdateTexture(app.landscape_texture, nullptr, app.rotated, portrait_view_height * 2);
    } else if (app.native.lines > 0 && app.native.width > 0) {
        // The colour table's 9 bits to full 8-bit channels.
        static uint32_t colour[512];
        if (colour[511] == 0)
            for (int c = 0; c < 512; ++c) colour[c] = colour_to_argb(uint16_t(c));
        for (int y = 0; y < app.native.lines; ++y) {
            const uint16_t* src = app.native.pixels + y * native_max_width;
            uint32_t* dst = app.native_rgb + y * native_max_width;
            for (int x = 0; x < app.native.width; ++x) dst[x] = colour[src[x] & 511];
        }
        SDL_Rect area{0, 0, app.native.width, app.native.lines};
        SDL_UpdateTexture(app.native_texture, &area, app.native_rgb, native_max_width * 4);
    }
}

void draw_game() {
    if (!app.have_frame) return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(app.renderer, &w, &h);
    SDL_Rect dst;
    if (app.view == view_console) {
        if (app.native.lines <= 0 || app.native.width <= 0) return;
        ViewRect v = console_rect(w, h, app.native.lines);
        dst = SDL_Rect{v.x, v.y, v.width, v.height};
        SDL_Rect src{0, 0, app.native.width, app.native.lines};
        SDL_RenderCopy(app.renderer, app.native_texture, &src, &dst);
        return;
    }
    int landscape = landscape_of(app.view);
    ViewRect v = view_rect(w, h, landscape);
    dst = SDL_Rect{v.x, v.y, v.width, v.height};
    SDL_RenderCopy(app.renderer, landscape ? app.landscape_texture : app.portrait_texture, nullptr, &dst);
}

void render() {
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (!run_active.load() || desktop_menu_bar_shown() || app.menu_forced || app.menu_hover) draw_menu_bar();
    // Brought up by the mouse, the bar stays while the mouse is on it or a
    // menu of it is open.
    if (app.menu_hover && app.mouse_y > 2 * ImGui::GetFrameHeight() &&
        !ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        app.menu_hover = false;
    draw_idle_help();
    draw_machine_mark();
    draw_rate();
    draw_toasts();
    if (chooser_is_open()) {
        ImVec2 size = ImGui::GetIO().DisplaySize;
        chooser_draw(int(size.x), int(size.y));
    }
    draw_controls();
    draw_about();
    draw_confirm();
    draw_boxes();
    ImGui::Render();
    SDL_SetRenderDrawColor(app.renderer, 0, 0, 0, 255);
    SDL_RenderClear(app.renderer);
    draw_game();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(app.renderer);
    desktop_display_refreshed();
}

void chooser_finished() {
    int outcome = chooser_take_outcome();
    if (outcome == 0) return;
    app.config.last_folder = chooser_folder();
    app.chooser_name = fs::path(chooser_name()).filename().string();
    if (outcome > 0) {
        std::string error;
        // A card that cannot be used leaves the chooser open with the reason.
        if (!start_run(chooser_result().c_str(), &error)) {
            std::fprintf(stderr, "marovane: cannot load the cartridge %s\n", error.c_str());
            chooser_refuse("Cannot load the cartridge. " + error);
        }
    }
    save_settings();
}

void set_icon() {
    std::vector<uint32_t> pixels(32 * 32, 0);
    const uint32_t palette[] = {0xFF202020u, 0xFFE8E8E8u, 0xFFE06020u};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const char* k = std::strchr("kwo", icon_rows[y][x]);
            if (k && icon_rows[y][x] != '.') pixels[size_t(y * 32 + x)] = palette[k - "kwo"];
        }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), 32, 32, 32, 32 * 4, SDL_PIXELFORMAT_ARGB8888);
    if (s) {
        SDL_SetWindowIcon(app.window, s);
        SDL_FreeSurface(s);
    }
}

bool open_window() {
    int w, h;
    view_size(app.view, &w, &h);
    app.window = SDL_CreateWindow("Marovane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * app.scale,
                                  h * app.scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!app.window) {
        std::fprintf(stderr, "marovane: cannot create the window: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");   // nearest neighbour: whole pixels
    app.renderer = SDL_CreateRenderer(app.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!app.renderer) app.renderer = SDL_CreateRenderer(app.window, -1, SDL_RENDERER_SOFTWARE);
    if (!app.renderer) {
        std::fprintf(stderr, "marovane: cannot draw in the window: %s\n", SDL_GetError());
        return false;
    }
    app.portrait_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                             portrait_view_width, portrait_view_height);
    app.landscape_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                              portrait_view_height, portrait_view_width);
    app.native_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                           native_max_width, native_max_lines);
    // Pace by the display when it refreshes at the machine's rate and the
    // renderer waits for it; otherwise by the clock.
    SDL_RendererInfo info;
    SDL_DisplayMode mode;
    bool vsync = SDL_GetRendererInfo(app.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) &&
                 !(info.flags & SDL_RENDERER_SOFTWARE);
    int refresh = SDL_GetWindowDisplayMode(app.window, &mode) == 0 ? mode.refresh_rate : 0;
    app.pace_display = vsync && refresh >= 59 && refresh <= 61;
    desktop_pace_by_display(app.pace_display);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(app.window);
    ImGui_ImplSDLRenderer_Init(app.renderer);
    app.imgui_ready = true;
    set_icon();
    return true;
}

void close_window() {
    if (app.imgui_ready) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        app.imgui_ready = false;
    }
    for (SDL_Texture* t : {app.portrait_texture, app.landscape_texture, app.native_texture})
        if (t) SDL_DestroyTexture(t);
    app.portrait_texture = app.landscape_texture = app.native_texture = nullptr;
    if (app.renderer) SDL_DestroyRenderer(app.renderer);
    if (app.window) SDL_DestroyWindow(app.window);
    app.renderer = nullptr;
    app.window = nullptr;
}

// The run ended: the idle window comes back with a message.
void notice_run_end() {
    bool running = run_active.load();
    if (app.was_running && !running) {
        join_run_thread();
        app.have_frame = false;
        app.running_card.clear();
        app.confirm_open = false;
        update_pause();
        set_title();
        toast("The run has ended; its saved games are written.");
    }
    app.was_running = running;
}

void loop() {
    int busy_frames = 3;   // frames to draw before waiting again (menus settle in two)
    while (!app.quit) {
        bool running = run_active.load();
        SDL_Event e;
        // Idle, the window waits for something to happen; a run wakes it at
        // each presented frame, and messages at their end.
        int timeout = 250;
        if (!app.toasts.empty() || app.fullscreen_check != Clock::time_point{}) timeout = 100;
        // Paced by the display, the run's frames follow the window's
        // refreshes, so the window draws without waiting.
        if (busy_frames > 0 || (running && app.pace_display)) timeout = 0;
        bool got = timeout == 0 ? SDL_PollEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
        if (got) {
            handle_event(e);
            while (SDL_PollEvent(&e)) handle_event(e);
            busy_frames = 3;
        }
        if (busy_frames > 0) --busy_frames;
        notice_run_end();
        check_fullscreen();
        if (!app.quit_swallowed || !dialog_open()) {
            // The quit key that closed a dialog counts again once released.
            const Uint8* k = SDL_GetKeyboardState(nullptr);
            bool down = false;
            for (const KeyChord& c : app.config.bindings[act_quit].keys)
                if (c.code) down = down || k[SDL_GetScancodeFromKey(c.code)];
            if (!down) app.quit_swallowed = false;
        }
        int pads = app.config.multitap ? max_pads : 2;
        bool keyboard = !dialog_open() && !ImGui::GetIO().WantTextInput;
        desktop_publish_input(desktop_sample_input(app.config.bindings, pads, keyboard,
                                                   !app.config.confirm_quit && !app.quit_swallowed));
        for (const std::string& said : take_machine_messages()) toast(said);
        update_textures();
        render();
        chooser_finished();
    }
}

}  // namespace

Config& window_config() { return app.config; }

void apply_config(const Config& c) {
    app.config = c;
    app.view = c.view;
    app.scale = c.scale;
    landscape_mode.store(landscape_of(c.view));
    sound_on.store(c.sound);
    frame_skip.store(c.frame_skip);
    desktop_set_turbo(c.turbo_i, c.turbo_ii);
    desktop_set_volume(c.volume);
    set_rewind_enabled(c.rewind != 0);
    set_run_ahead(c.run_ahead);
}

int menu_checked(int id) {
    const Config& c = app.config;
    switch (id) {
    case IDM_VIDEO_NORMAL: return app.view == view_normal;
    case IDM_VIDEO_LANDSCAPE: return app.view == view_landscape;
    case IDM_VIDEO_CONSOLE: return app.view == view_console;
    case IDM_SOUND_ON: return sound_on.load() == 1;
    case IDM_SOUND_OFF: return sound_on.load() == 0;
    case IDM_FRAMES_1: return frame_skip.load() == 1;
    case IDM_FRAMES_2: return frame_skip.load() == 2;
    case IDM_FRAMES_4: return frame_skip.load() == 4;
    case IDM_VIDEO_FULLSCREEN: return app.window ? app.fullscreen : c.fullscreen;
    case IDM_VIDEO_FPS: return c.show_fps;
    case IDM_INPUT_MULTITAP: return c.multitap;
    case IDM_INPUT_CONFIRM_QUIT: return c.confirm_quit;
    case IDM_STATE_REWIND: return c.rewind;
    case IDM_STATE_PAUSE: return machine_paused();
    case IDM_STATE_SAVE:
    case IDM_STATE_LOAD:
    case IDM_STATE_ADVANCE:
    case IDM_STATE_RESET:
    case IDM_FILE_LOAD_CART:
    case IDM_FILE_EXIT:
    case IDM_HELP_ABOUT:
    case IDM_INPUT_CONTROLS:
    case IDM_FILE_RECENT_CLEAR:
        return 0;
    default:
        break;
    }
    if (id >= IDM_VIDEO_SCALE_1 && id < IDM_VIDEO_SCALE_1 + max_scale) return app.scale == id - IDM_VIDEO_SCALE_1 + 1;
    if (id >= IDM_TURBO_I_OFF && id < IDM_TURBO_I_OFF + 3) return c.turbo_i == id - IDM_TURBO_I_OFF;
    if (id >= IDM_TURBO_II_OFF && id < IDM_TURBO_II_OFF + 3) return c.turbo_ii == id - IDM_TURBO_II_OFF;
    if (id >= IDM_STATE_RUN_AHEAD_OFF && id <= IDM_STATE_RUN_AHEAD_OFF + max_run_ahead)
        return c.run_ahead == id - IDM_STATE_RUN_AHEAD_OFF;
    if (id >= IDM_FILE_RECENT_1 && id < IDM_FILE_RECENT_1 + max_recent) return 0;
    if (id >= IDM_STATE_SLOT_1 && id < IDM_STATE_SLOT_1 + state_slots_shown) return current_slot() == id - IDM_STATE_SLOT_1 + 1;
    if (id >= IDM_STATE_SAVE_SLOT_1 && id < IDM_STATE_SAVE_SLOT_1 + state_slots_shown) return 0;
    if (id >= IDM_STATE_LOAD_SLOT_1 && id < IDM_STATE_LOAD_SLOT_1 + state_slots_shown) return 0;
    return -1;
}

// The machine's own commands need a run; Rewind and Run ahead are settings.
static bool is_machine_command(int id) {
    return id == IDM_STATE_SAVE || id == IDM_STATE_LOAD || id == IDM_STATE_PAUSE || id == IDM_STATE_ADVANCE ||
           id == IDM_STATE_RESET || (id >= IDM_STATE_SLOT_1 && id < IDM_STATE_SLOT_1 + state_slots_shown) ||
           (id >= IDM_STATE_SAVE_SLOT_1 && id < IDM_STATE_SAVE_SLOT_1 + state_slots_shown) ||
           (id >= IDM_STATE_LOAD_SLOT_1 && id < IDM_STATE_LOAD_SLOT_1 + state_slots_shown);
}

bool menu_enabled(int id) {
    if (id == IDM_SOUND_ON || id == IDM_SOUND_OFF) return desktop_sound_available();
    if (id == IDM_FILE_LOAD_CART) return !run_active.load();
    if (is_machine_command(id) && !run_active.load()) return false;
    if (id >= IDM_STATE_LOAD_SLOT_1 && id < IDM_STATE_LOAD_SLOT_1 + state_slots_shown)
        return slot_info(id - IDM_STATE_LOAD_SLOT_1 + 1).used;
    return menu_checked(id) >= 0;
}

void window_command(int id) {
    Config& c = app.config;
    switch (id) {
    case IDM_FILE_LOAD_CART: load_cart(); return;
    case IDM_FILE_EXIT: app.quit = true; return;
    case IDM_HELP_ABOUT:
        if (!dialog_open()) {
            app.about_open = true;
            update_pause();
        }
        return;
    case IDM_VIDEO_LANDSCAPE: c.view = view_landscape; set_view(view_landscape); break;
    case IDM_VIDEO_NORMAL: c.view = view_normal; set_view(view_normal); break;
    case IDM_VIDEO_CONSOLE: c.view = view_console; set_view(view_console); break;
    case IDM_SOUND_ON: c.sound = 1; sound_on.store(1); break;
    case IDM_SOUND_OFF: c.sound = 0; sound_on.store(0); break;
    case IDM_FRAMES_1: c.frame_skip = 1; frame_skip.store(1); break;
    case IDM_FRAMES_2: c.frame_skip = 2; frame_skip.store(2); break;
    case IDM_FRAMES_4: c.frame_skip = 4; frame_skip.store(4); break;
    case IDM_VIDEO_FULLSCREEN:
        c.fullscreen = !menu_checked(IDM_VIDEO_FULLSCREEN);
        set_fullscreen(c.fullscreen);
        break;
    case IDM_VIDEO_FPS: c.show_fps = !c.show_fps; break;
    case IDM_INPUT_CONTROLS:
        if (!dialog_open()) {
            app.controls_open = true;
            app.controls_note.clear();
            update_pause();
        }
        return;
    case IDM_INPUT_MULTITAP: c.multitap = !c.multitap; break;
    case IDM_INPUT_CONFIRM_QUIT: c.confirm_quit = !c.confirm_quit; break;
    case IDM_FILE_RECENT_CLEAR: c.recent.clear(); break;
    case IDM_STATE_REWIND:
        c.rewind = !c.rewind;
        set_rewind_enabled(c.rewind != 0);
        break;
    case IDM_STATE_SAVE: machine_state_action(act_save_state); return;
    case IDM_STATE_LOAD: machine_state_action(act_load_state); return;
    case IDM_STATE_PAUSE: machine_state_action(act_pause); return;
    case IDM_STATE_ADVANCE: machine_state_action(act_frame_advance); return;
    case IDM_STATE_RESET: machine_state_action(act_reset); return;
    default:
        if (id >= IDM_STATE_SLOT_1 && id < IDM_STATE_SLOT_1 + state_slots_shown) {
            set_current_slot(id - IDM_STATE_SLOT_1 + 1);
            return;
        }
        if (id >= IDM_STATE_SAVE_SLOT_1 && id < IDM_STATE_SAVE_SLOT_1 + state_slots_shown) {
            machine_state_action(act_save_slot_1 + id - IDM_STATE_SAVE_SLOT_1);
            return;
        }
        if (id >= IDM_STATE_LOAD_SLOT_1 && id < IDM_STATE_LOAD_SLOT_1 + state_slots_shown) {
            machine_state_action(act_load_slot_1 + id - IDM_STATE_LOAD_SLOT_1);
            return;
        }
        if (id >= IDM_VIDEO_SCALE_1 && id < IDM_VIDEO_SCALE_1 + max_scale) {
            c.scale = app.scale = id - IDM_VIDEO_SCALE_1 + 1;
            fit_window();
        } else if (id >= IDM_TURBO_I_OFF && id < IDM_TURBO_I_OFF + 3) {
            c.turbo_i = id - IDM_TURBO_I_OFF;
        } else if (id >= IDM_TURBO_II_OFF && id < IDM_TURBO_II_OFF + 3) {
            c.turbo_ii = id - IDM_TURBO_II_OFF;
        } else if (id >= IDM_STATE_RUN_AHEAD_OFF && id <= IDM_STATE_RUN_AHEAD_OFF + max_run_ahead) {
            c.run_ahead = id - IDM_STATE_RUN_AHEAD_OFF;
            set_run_ahead(c.run_ahead);
        } else if (id >= IDM_FILE_RECENT_1 && id < IDM_FILE_RECENT_1 + max_recent) {
            size_t i = size_t(id - IDM_FILE_RECENT_1);
            if (i < c.recent.size() && !run_active.load()) open_card(c.recent[i]);
            return;
        } else {
            return;
        }
        break;
    }
    desktop_set_turbo(c.turbo_i, c.turbo_ii);
    if (!app.config_file.empty()) save_settings();
}

void about_position(int parent_width, int parent_height, int dialog_width, int dialog_height, int* x, int* y) {
    int cx = (parent_width - dialog_width) / 2;
    int cy = (parent_height - dialog_height) / 2;
    *x = cx < 0 ? 0 : cx;
    *y = cy < 0 ? 0 : cy;
}

int run_in_progress() { return run_active.load(); }

void end_run_and_wait() { end_run_before_exit(); }

int start_run(const char* path, std::string* error) {
    if (run_active.load()) {
        if (error) *error = "a card is running";
        return 0;
    }
    // A card that cannot be read is refused here, with the reason, rather
    // than ending a run silently.
    if (!check_card_file(path, error)) return 0;
    if (std::strlen(path) >= size_t(card_path_size)) {
        if (error) *error = std::string("the path is too long (at most ") + std::to_string(card_path_size - 1) +
                            " bytes): " + path;
        return 0;
    }
    join_run_thread();   // the thread of the last run has returned
    desktop_clear_display();
    app.have_frame = false;
    run_active.store(1);
    try {
        run_thread = std::thread(run_card, std::string(path));
    } catch (const std::system_error& e) {
        run_active.store(0);
        box(std::string("Cannot start the run: ") + e.what(), "Error!");
        return 1;
    }
    app.was_running = true;
    app.running_card = path;
    set_title();
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    remember_recent(&app.config, ec ? std::string(path) : absolute.lexically_normal().string());
    if (!app.config_file.empty()) save_settings();
    return 1;
}

std::string screenshot_file_name(const std::string& card, long long unix_time) {
    std::time_t t = std::time_t(unix_time);
    std::tm local{};
    localtime_r(&t, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    std::string stem = fs::path(card).stem().string();
    // Only the name's own characters: a card called "../x" stays in the folder.
    for (char& ch : stem)
        if (ch == '/' || static_cast<unsigned char>(ch) < 0x20) ch = '_';
    if (stem.empty() || stem == "." || stem == "..") stem = "card";
    return stem + "-" + date + ".png";
}

int run_desktop(const DesktopOptions& options) {
    std::string error;
    if (!ensure_data_folder(&error)) {
        std::fprintf(stderr, "marovane: cannot make the data folder: %s\n", error.c_str());
        return 1;
    }
    if (!desktop_install()) return 1;
    desktop_set_box_handler(queue_box);

    app.config_file = options.config_file.empty() ? config_path() : options.config_file;
    // Mappings for controllers SDL's own database does not know, in its format.
    std::string mappings = fs::path(app.config_file).parent_path() / "gamecontrollerdb.txt";
    std::error_code exists_error;
    if (fs::is_regular_file(mappings, exists_error) && SDL_GameControllerAddMappingsFromFile(mappings.c_str()) < 0)
        std::fprintf(stderr, "marovane: %s: %s\n", mappings.c_str(), SDL_GetError());
    Config c;
    std::vector<std::string> warnings;
    load_config(app.config_file, &c, &warnings);
    apply_config(c);
    // The command line holds for this run; the settings file keeps its own.
    if (options.scale) app.scale = options.scale;
    if (options.view >= 0) {
        app.view = options.view;
        landscape_mode.store(landscape_of(options.view));
    }
    if (options.frame_skip) frame_skip.store(options.frame_skip);
    if (options.mute) sound_on.store(0);

    int code = 0;
    if (open_window()) {
        for (const std::string& w : warnings) std::fprintf(stderr, "marovane: settings: %s\n", w.c_str());
        if (!warnings.empty())
            toast("Some settings could not be read; their defaults are used (details on stderr)");
        if (!desktop_sound_available()) app.toasts.push_back(Toast{"No sound device was found: playing without sound",
                                                                   Clock::now() + std::chrono::seconds(5)});
        if (options.fullscreen || app.config.fullscreen) set_fullscreen(true);
        std::string card = options.card;
        if (options.demo) {
            card = write_demo_card(data_folder(), &error);
            if (card.empty()) box("Cannot play the demo card.\n" + error, "Error!");
        }
        if (!card.empty()) open_card(card);
        loop();
    } else {
        code = 1;
    }
    end_run_before_exit();
    join_run_thread();
    close_window();
    desktop_uninstall();
    return code;
}
