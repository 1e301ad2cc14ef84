// The menu bar as data and as drawn, the commands its items and the keys
// run, and the settings they put in force.
#include "desktop/debug_session.h"
#include "desktop/window_parts.h"

namespace window_parts {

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
    draw_debug_menu();
    ImGui::EndMainMenuBar();
}

}  // namespace window_parts

using namespace window_parts;

Config& window_config() { return app.config; }

const RunSettings& window_settings() { return app.settings; }

void apply_config(const Config& c) {
    app.config = c;
    app.view = c.view;
    app.scale = c.scale;
    app.settings.landscape.store(landscape_of(c.view));
    app.settings.sound.store(c.sound);
    app.settings.frame_skip.store(c.frame_skip);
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
    case IDM_SOUND_ON: return app.settings.sound.load() == 1;
    case IDM_SOUND_OFF: return app.settings.sound.load() == 0;
    case IDM_FRAMES_1: return app.settings.frame_skip.load() == 1;
    case IDM_FRAMES_2: return app.settings.frame_skip.load() == 2;
    case IDM_FRAMES_4: return app.settings.frame_skip.load() == 4;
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
    case IDM_SOUND_ON: c.sound = 1; app.settings.sound.store(1); break;
    case IDM_SOUND_OFF: c.sound = 0; app.settings.sound.store(0); break;
    case IDM_FRAMES_1: c.frame_skip = 1; app.settings.frame_skip.store(1); break;
    case IDM_FRAMES_2: c.frame_skip = 2; app.settings.frame_skip.store(2); break;
    case IDM_FRAMES_4: c.frame_skip = 4; app.settings.frame_skip.store(4); break;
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
