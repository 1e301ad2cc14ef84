// The menu bar as data and as drawn, the commands its items and the keys
// run, and the settings they put in force.
#include "desktop/debug_session.h"
#include "desktop/window_parts.h"

#include <imgui_internal.h>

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
        {"File",
         {{IDM_FILE_LOAD_CART, "Load Cart...", -1},
          {IDM_FILE_LIBRARY, "Card Library...", act_library},
          {IDM_FILE_RECORD, "Record video", act_record},
          {IDM_FILE_EXIT, "Exit", act_exit}}},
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
          {IDM_STATE_RESET, "Reset", act_reset},
          {0, "", -1},
          {IDM_STATE_PAUSE_IN_MENUS, "Pause while a menu is open", -1},
          {0, "", -1},
          {IDM_STATE_CHEATS, "Cheats...", -1}}},
        {"Help", {{IDM_HELP_ABOUT, "About", act_about}}},
    };
    return m;
}

// Save states, pause, frame advance and reset: desktop/machine_actions.
void machine_state_action(int action) {
    // Keys come here through dispatch_action without asking menu_enabled, so the run is checked
    // here too.
    if (!run_active.load()) return;
    machine_action(action);
}

// The controllers' settings live where the card's own are kept, while
// the card has them.
Config& device_config() { return app.card_settings ? app.card_config : app.config; }

// Hands what is plugged in, the mouse's speed and the bit order to the runs.
void push_device_settings() {
    const Config& c = device_config();
    JoypadSetup setup;
    for (int p = 0; p < joypad_ports; ++p) setup.device[p] = c.port[p];
    setup.adapter = c.multitap != 0;
    setup.turbografx = c.turbografx != 0;
    // What app.devices_given holds is laid over the local copy, so it wins for the runs without
    // being written into the settings file.
    apply_setup_options(app.devices_given, &setup);
    // Ports, adapter and console go over packed in one store, so a change of several of them
    // arrives as a whole.
    app.settings.joypad.store(pack_setup(setup));
    app.settings.mouse_scale.store(c.mouse_scale);
    // A bit order in devices_given goes before the configured one, as the ports do in
    // apply_setup_options.
    app.settings.card_bits.store(int(app.devices_given.card_bits ? *app.devices_given.card_bits : c.card_bits));
    app.settings.sprite_limit.store(c.sprite_limit);
}

// The card's own settings, when it has a file of them, over the settings
// file's; the card's digest kept for "For this card".
void take_card_settings(const std::string& card) {
    std::string digest;
    app.card_settings = false;
    if (!card_file_digest(card, &digest)) return;
    // The digest has to be in place before card_settings_file is called, which builds the path
    // from it.
    app.card_digest = digest;
    const std::string file = card_settings_file();
    std::error_code ec;
    if (fs::is_regular_file(file, ec)) {
        // Loading starts from a copy of everyone's settings, so whatever the card's file does not
        // set keeps the common value.
        app.card_config = app.config;
        std::vector<std::string> warnings;
        load_config(file, &app.card_config, &warnings);
        for (const std::string& w : warnings) std::fprintf(stderr, "marovane: card settings: %s\n", w.c_str());
        app.card_settings = true;
    }
    // A card of its own picture shows it; the next card without goes back
    // to everyone's.
    const PictureOptions before = app.picture;
    // A card without settings of its own touches the picture only when the last card had brought
    // its own; otherwise a picture that differs from the settings file's stays as it is.
    if (app.card_settings) app.picture = app.card_config.picture;
    else if (app.picture_from_card) app.picture = app.config.picture;
    app.picture_from_card = app.card_settings;
    // The window is fitted again only for a picture that really changed, so going from card to
    // card does not disturb its size.
    if (!(app.picture == before)) fit_window();
    // This comes last because it reads device_config, which follows the card_settings flag and the
    // card_config filled above.
    push_device_settings();
}

// The mouse is the console's while grabbed: the pointer hides and its
// motion goes to the mice plugged in.
void grab_mouse(bool on) {
    // Asking for the state already in force does nothing, so no message is shown twice.
    if (on == app.mouse_grabbed) return;
    // Only grabbing needs a run; giving the mouse back works without one, so it can still be
    // released after the run is over.
    if (on && !run_active.load()) return;
    app.mouse_grabbed = on;
    SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
    // The held buttons are forgotten both ways: a button pressed before the switch and let go
    // after it would otherwise stay down for the console.
    app.mouse_held = 0;
    desktop_set_mouse_buttons(0);
    if (on) {
        // The grab key may be unbound, and then the message names the middle button alone.
        const std::string key = shortcut_of(act_grab_mouse);
        toast("The mouse is the console's: " + (key.empty() ? std::string() : key + " or ") +
              "the middle button gives it back");
    } else {
        toast("The mouse is the pointer again");
    }
}

// Drawn inside the Input menu by draw_menu_bar. It keeps no state: the ticks come from
// menu_checked and each choice goes to window_command, so both must know every id used here.
void draw_controller_menus() {
    if (!ImGui::BeginMenu("Controllers")) return;
    for (int p = 0; p < joypad_ports; ++p) {
        const std::string title = "Port " + std::to_string(p + 1) + (p == 0 ? "" : " (adapter)");
        if (!ImGui::BeginMenu(title.c_str())) continue;
        for (int d = 0; d < 4; ++d) {
            // Each port has four ids in a row. Port index 2 with device 1 is IDM_PORT_FIRST + 9,
            // which menu_checked and window_command take apart again as 9 / 4 = 2 and 9 % 4 = 1.
            const int id = IDM_PORT_FIRST + p * 4 + d;
            // ImGui does not show what follows "##" but counts it in the item's identity, so two
            // devices with the same label would still be two items.
            const std::string label = std::string(port_device_label(PortDevice(d))) + "##" + std::to_string(id);
            if (ImGui::MenuItem(label.c_str(), nullptr, menu_checked(id) == 1)) window_command(id);
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Console")) {
        if (ImGui::MenuItem("PC Engine", nullptr, menu_checked(IDM_CONSOLE_PCE) == 1)) window_command(IDM_CONSOLE_PCE);
        if (ImGui::MenuItem("TurboGrafx-16", nullptr, menu_checked(IDM_CONSOLE_TG16) == 1))
            window_command(IDM_CONSOLE_TG16);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Card bit order")) {
        // The labels stand in the order of the CardBits values, since window_command turns the
        // offset from IDM_CARD_BITS_AUTO straight into one.
        static const char* const labels[] = {"Found from the card", "As the file holds it", "Reversed"};
        for (int b = 0; b < 3; ++b)
            if (ImGui::MenuItem(labels[b], nullptr, menu_checked(IDM_CARD_BITS_AUTO + b) == 1))
                window_command(IDM_CARD_BITS_AUTO + b);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Mouse speed")) {
        static const char* const labels[] = {"1 pixel a count", "2 pixels a count", "3 pixels a count",
                                             "4 pixels a count"};
        // The offset is one less than the speed: s = 0 is 1 pixel a count, s = 3 is 4.
        for (int s = 0; s < 4; ++s)
            if (ImGui::MenuItem(labels[s], nullptr, menu_checked(IDM_MOUSE_SCALE_1 + s) == 1))
                window_command(IDM_MOUSE_SCALE_1 + s);
        ImGui::EndMenu();
    }
    const std::string grab_key = shortcut_of(act_grab_mouse);
    if (ImGui::MenuItem("Capture the mouse", grab_key.empty() ? nullptr : grab_key.c_str(),
                        menu_checked(IDM_GRAB_MOUSE) == 1, menu_enabled(IDM_GRAB_MOUSE)))
        window_command(IDM_GRAB_MOUSE);
    ImGui::Separator();
    if (ImGui::MenuItem("For this card", nullptr, menu_checked(IDM_FOR_THIS_CARD) == 1,
                        menu_enabled(IDM_FOR_THIS_CARD)))
        window_command(IDM_FOR_THIS_CARD);
    // The question is about the item drawn last, so it has to follow "For this card" directly. A
    // greyed item does not count as hovered, so the tip shows only once a card is known.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Keep the ports, the console and the bit order for this card alone");
    ImGui::EndMenu();
}

// Every key press of the program comes here.
void dispatch_action(int action) {
    // Keys with a menu item go through window_command, so the key and the item do the same thing
    // and save the same settings.
    switch (action) {
    case act_grab_mouse: window_command(IDM_GRAB_MOUSE); break;
    case act_exit: window_command(IDM_FILE_EXIT); break;
    case act_about: window_command(IDM_HELP_ABOUT); break;
    case act_fullscreen: window_command(IDM_VIDEO_FULLSCREEN); break;
    case act_screenshot: take_screenshot(); break;
    case act_record: toggle_recording(); break;
    case act_debug_break:
        if (run_active.load()) debug_break_or_go();
        break;
    case act_library: open_library(); break;
    case act_menu_bar:
        // The bar, with the keys on its first title; again, the keys leave
        // it, and during a run it goes.
        if (app.bar_cursor >= 0 || app.menu_open) {
            app.menu_forced = false;
            app.bar_cursor = -1;
            // ImGui closes a popup only from inside it, so this is a request that draw_menu_bar
            // carries out while it draws the open menu.
            app.close_menus = true;
        } else if (app.menu_forced && run_active.load()) {
            // The bar is still forced up but the keys have left it. During a run the key now hides
            // it; without one the branch below puts the keys back on the first title.
            app.menu_forced = false;
        } else {
            app.menu_forced = true;
            app.bar_cursor = 0;
        }
        break;
    case act_quit:
        // With confirm_quit the quit key asks first (the held key is not
        // handed to the machine then).
        if (run_active.load() && app.config.confirm_quit && !dialog_open()) {
            // The question is not put over another dialog. The flag is set before update_pause, as
            // with the other dialogs here. Without confirm_quit this case does nothing.
            app.confirm_open = true;
            update_pause();
        }
        break;
    default:
        // The machine's actions are taken to be those from act_save_state on, so the order of the
        // table counts: an action added after it that is not the machine's needs a case of its own
        // above. An earlier action without a case is ignored.
        if (action >= act_save_state) machine_state_action(action);
        break;
    }
}

std::string shortcut_of(int action) {
    // Items without a key carry -1, which must not reach the index below.
    if (action < 0) return "";
    // Only the first key of a binding is shown; further ones work but are not named in the menus.
    return chord_name(app.config.bindings[size_t(action)].keys[0]);
}

// The State menu's slots, each with the date of its state: the slot F5
// and F7 use, and a save or a load of any slot; under them the picture of
// the slot pointed at, or of the current one.
void draw_slot_menus() {
    bool on = run_active.load() != 0;
    auto submenu = [&](const char* title, int first_id, int first_action, bool loading) {
        if (!ImGui::BeginMenu(title, on)) return;
        // The picture starts as the current slot's and changes below to that of the slot pointed
        // at. It is drawn after the list, when the whole list has been asked.
        int shown = current_slot();
        for (int s = 1; s <= state_slots_shown; ++s) {
            std::string label = slot_label(s) + "##" + title;
            // The slots' actions run in step with the slots: slot 3 has the key of first_action +
            // 2. The "Slot" list passes -1, as choosing a slot has no keys.
            std::string key = first_action < 0 ? "" : shortcut_of(first_action + s - 1);
            // The tick marks the current slot in the "Slot" list alone; the save and load lists
            // act at once and have nothing to tick.
            bool checked = first_id == IDM_STATE_SLOT_1 && current_slot() == s;
            // An empty slot can be chosen or saved to, but not loaded from.
            bool enabled = !loading || slot_info(s).used;
            if (ImGui::MenuItem(label.c_str(), key.empty() ? nullptr : key.c_str(), checked, enabled))
                window_command(first_id + s - 1);
            if (ImGui::IsItemHovered()) shown = s;
        }
        draw_slot_thumbnail(shown);
        ImGui::EndMenu();
    };
    submenu("Slot", IDM_STATE_SLOT_1, -1, false);
    submenu("Save to slot", IDM_STATE_SAVE_SLOT_1, act_save_slot_1, false);
    submenu("Load from slot", IDM_STATE_LOAD_SLOT_1, act_load_slot_1, true);
}

// Runs for every picture of the window and builds the menus anew from the settings, so a tick or a
// greyed item follows a change by itself. Requests from the keys, open_menu and close_menus, are
// carried out here because ImGui opens and closes popups only while drawing.
void draw_menu_bar() {
    if (!ImGui::BeginMainMenuBar()) return;
    for (size_t index = 0; index < menus().size(); ++index) {
        const Popup& p = menus()[index];
        // The popup has to be opened before BeginMenu asks for it under the same label, or the
        // menu would not appear in this drawing.
        if (app.open_menu == int(index)) ImGui::OpenPopup(p.label);
        bool open = ImGui::BeginMenu(p.label);
        // The title the keys are on, before its menu opens.
        if (!open && app.bar_cursor == int(index) && !app.menu_open)
            ImGui::GetForegroundDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                    ImGui::GetColorU32(ImGuiCol_NavHighlight), 0, 0, 2);
        if (!open) continue;
        // Opened from the keys: they are on its first item, as if an arrow
        // had put them there, so that Return chooses it.
        if (app.open_menu == int(index)) {
            // These two belong to ImGui's internals. The highlight is made visible, and the
            // resting pointer is ignored so that an item under it does not take the choice from
            // the keys.
            GImGui->NavDisableHighlight = false;
            GImGui->NavDisableMouseHover = true;
        }
        // Closing the menu closes its submenus with it.
        if (app.close_menus) ImGui::CloseCurrentPopup();
        // The Sound menu is known by its label, so renaming it in menus() needs the same change
        // here, or the volume slider is lost.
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
            // BeginMenu is called only after the item it hangs on, and EndMenu only where
            // BeginMenu gave true, as ImGui demands. The same pattern holds for the submenus
            // below.
            if (item.id == IDM_FILE_LOAD_CART && ImGui::BeginMenu("Recent cards", !app.config.recent.empty())) {
                for (size_t i = 0; i < app.config.recent.size(); ++i) {
                    // Two cards in different folders can have the same file name; the index after
                    // "##" keeps their entries apart, and the tip shows the full path.
                    std::string label = fs::path(app.config.recent[i]).filename().string() + "##" + std::to_string(i);
                    if (ImGui::MenuItem(label.c_str()))
                        window_command(IDM_FILE_RECENT_1 + int(i));
                    // The path goes through "%s" because a '%' in a file name would otherwise be
                    // read as a format.
                    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", app.config.recent[i].c_str());
                }
                ImGui::Separator();
                if (ImGui::MenuItem("Clear the list")) window_command(IDM_FILE_RECENT_CLEAR);
                ImGui::EndMenu();
            }
            if (item.id == IDM_STATE_LOAD) draw_slot_menus();
            if (item.id == IDM_INPUT_CONFIRM_QUIT) draw_controller_menus();
            if (item.id == IDM_STATE_REWIND && ImGui::BeginMenu("Run ahead")) {
                // The upper end is included: the offset is the number of frames ahead, with 0 for
                // off.
                for (int k = 0; k <= max_run_ahead; ++k)
                    if (ImGui::MenuItem(run_ahead_labels[k], nullptr, menu_checked(IDM_STATE_RUN_AHEAD_OFF + k) == 1))
                        window_command(IDM_STATE_RUN_AHEAD_OFF + k);
                ImGui::EndMenu();
            }
            if (item.id == IDM_STATE_REWIND) {
                // The labels must stand in the order of the values window_command picks by offset:
                // fast_forward_choices for fast-forward, and 1 shifted left by the offset for
                // rewind, so "4x" at offset 2 is 4.
                auto speeds = [](const char* title, int first_id, const char* const* labels, int count) {
                    if (!ImGui::BeginMenu(title)) return;
                    for (int k = 0; k < count; ++k)
                        if (ImGui::MenuItem(labels[k], nullptr, menu_checked(first_id + k) == 1))
                            window_command(first_id + k);
                    ImGui::EndMenu();
                };
                static const char* const fast[] = {"2x", "4x", "8x", "Unlimited"};
                static const char* const back[] = {"1x", "2x", "4x"};
                speeds("Fast-forward speed", IDM_STATE_FAST_FORWARD_2, fast, 4);
                speeds("Rewind speed", IDM_STATE_REWIND_SPEED_1, back, 3);
            }
            if (item.id == IDM_VIDEO_CONSOLE) {
                if (ImGui::BeginMenu("Scale")) {
                    for (int s = min_scale; s <= max_scale; ++s) {
                        std::string label = std::to_string(s) + "x";
                        // Scale 1 has the first id, so 3x is IDM_VIDEO_SCALE_1 + 2.
                        int id = IDM_VIDEO_SCALE_1 + s - 1;
                        if (ImGui::MenuItem(label.c_str(), nullptr, menu_checked(id) == 1)) window_command(id);
                    }
                    ImGui::EndMenu();
                }
            }
            if (item.id == IDM_VIDEO_FPS) {
                ImGui::Separator();
                draw_picture_menus();
                if (ImGui::BeginMenu("Sprite limit")) {
                    // The ids run against the setting: the first entry stores sprite_limit 1 and
                    // the second 0.
                    static const char* const limits[] = {"As the console", "None"};
                    for (int k = 0; k < 2; ++k)
                        if (ImGui::MenuItem(limits[k], nullptr, menu_checked(IDM_VIDEO_SPRITE_LIMIT + k) == 1))
                            window_command(IDM_VIDEO_SPRITE_LIMIT + k);
                    ImGui::EndMenu();
                }
            }
            if (item.id == IDM_INPUT_CONTROLS) {
                for (int b = 0; b < 2; ++b) {
                    if (!ImGui::BeginMenu(b == 0 ? "Turbo I" : "Turbo II")) continue;
                    for (int r = 0; r < 3; ++r) {
                        // Each button has three ids in a row in the order of turbo_labels; the
                        // offset is the value stored in turbo_i or turbo_ii.
                        int id = (b == 0 ? IDM_TURBO_I_OFF : IDM_TURBO_II_OFF) + r;
                        if (ImGui::MenuItem(turbo_labels[r], nullptr, menu_checked(id) == 1)) window_command(id);
                    }
                    ImGui::EndMenu();
                }
            }
        }
        if (sound) {
            ImGui::Separator();
            // The slider works on a copy, and the setting and the sound follow while it is
            // dragged, without going through window_command.
            int v = app.config.volume;
            ImGui::SetNextItemWidth(140);
            if (ImGui::SliderInt("Volume", &v, 0, 100, "%d%%")) {
                app.config.volume = v;
                desktop_set_volume(v);
            }
            // The file is written once, when the slider is let go, not at every step of the drag.
            // The question is about the last item, so nothing may be drawn between it and the
            // slider.
            if (ImGui::IsItemDeactivatedAfterEdit()) save_settings();
        }
        ImGui::EndMenu();
    }
    // The debug menu is not in menus(), so the arrow keys of steer_menus do not stop on it.
    draw_debug_menu();
    ImGui::EndMainMenuBar();
    // The request to open is used up by one drawing; kept, it would open the menu again each time
    // the player closed it. If the bar was not drawn, the early return above leaves the request
    // waiting.
    app.open_menu = -1;
}

// Takes one step of the keys and tells whether it was used here. The chooser comes first, then the
// bar with no menu open; inside an open menu it answers false.
bool steer_menus(int across, int down, bool choose, bool back) {
    if (chooser_is_open()) {
        if (back) chooser_cancel();
        else if (choose) chooser_choose();
        else if (down) chooser_move(down);
        // An open chooser swallows every step, also one across that it has no use for, so that
        // nothing behind it moves.
        return true;
    }
    if (app.bar_cursor < 0 || app.menu_open) return false;
    const int count = int(menus().size());
    if (back) {
        app.bar_cursor = -1;
        // During a run the bar goes away with the keys; without one it is left as it is.
        if (run_active.load()) app.menu_forced = false;
    } else if (across) {
        // Adding count keeps the remainder from going below zero: with seven menus, one step left
        // from File gives (0 - 1 + 7) % 7 = 6, which is Help.
        app.bar_cursor = (app.bar_cursor + across + count) % count;
    } else if (down > 0 || choose) {
        // Only a request: the menu opens when draw_menu_bar next runs. A step up on the bar does
        // nothing but still counts as used.
        app.open_menu = app.bar_cursor;
    }
    return true;
}

}  // namespace window_parts

using namespace window_parts;

Config& window_config() { return app.config; }

const RunSettings& window_settings() { return app.settings; }

const Config& device_settings() { return device_config(); }

std::string card_settings_file() {
    // Empty until a card's digest is known; menu_enabled greys "For this card" by the same
    // condition.
    return app.card_digest.empty() ? std::string() : card_config_path(app.config_file, app.card_digest);
}

// Puts a whole set of settings in force at once: the window's own copies, the values the run
// reads, and the sound, turbo and machine settings.
void apply_config(const Config& c) {
    app.config = c;
    app.view = c.view;
    app.scale = c.scale;
    app.picture = c.picture;
    app.settings.landscape.store(landscape_of(c.view));
    app.settings.sound.store(c.sound);
    app.settings.frame_skip.store(c.frame_skip);
    desktop_set_turbo(c.turbo_i, c.turbo_ii);
    desktop_set_volume(c.volume);
    set_rewind_enabled(c.rewind != 0);
    set_run_ahead(c.run_ahead);
    // Cleared before push_device_settings, which would otherwise go on handing over the card's
    // controllers instead of those in c.
    app.card_settings = false;
    push_device_settings();
    set_fast_forward_speed(c.fast_forward);
    set_rewind_speed(c.rewind_speed);
}

// Gives 1 for a ticked item, 0 for one without a tick and -1 for an id it does not know.
// menu_enabled depends on the -1, so a new command needs an answer here even when it has no tick.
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
    // Once there is a window its real state counts, which can differ from the saved setting;
    // before that only the setting is known.
    case IDM_VIDEO_FULLSCREEN: return app.window ? app.fullscreen : c.fullscreen;
    case IDM_VIDEO_FPS: return c.show_fps;
    case IDM_INPUT_MULTITAP: return device_config().multitap;
    case IDM_CONSOLE_PCE: return device_config().turbografx == 0;
    case IDM_CONSOLE_TG16: return device_config().turbografx == 1;
    case IDM_VIDEO_SPRITE_LIMIT: return device_config().sprite_limit == 1;
    case IDM_VIDEO_SPRITE_LIMIT + 1: return device_config().sprite_limit == 0;
    case IDM_FOR_THIS_CARD: return app.card_settings;
    case IDM_GRAB_MOUSE: return app.mouse_grabbed;
    case IDM_INPUT_CONFIRM_QUIT: return c.confirm_quit;
    case IDM_STATE_REWIND: return c.rewind;
    case IDM_STATE_PAUSE: return machine_paused();
    case IDM_FILE_RECORD: return recording_now();
    case IDM_FILE_LIBRARY: return library_open();
    case IDM_STATE_CHEATS: return cheats_open();
    case IDM_STATE_PAUSE_IN_MENUS: return c.pause_in_menus;
    // These are plain commands. They answer 0 and not -1 so that menu_enabled leaves them usable.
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
    // A negative answer means the id is not one of the picture menus' and the search goes on.
    if (int picture = picture_checked(id); picture >= 0) return picture;
    if (id >= IDM_TURBO_I_OFF && id < IDM_TURBO_I_OFF + 3) return c.turbo_i == id - IDM_TURBO_I_OFF;
    if (id >= IDM_TURBO_II_OFF && id < IDM_TURBO_II_OFF + 3) return c.turbo_ii == id - IDM_TURBO_II_OFF;
    if (id >= IDM_STATE_RUN_AHEAD_OFF && id <= IDM_STATE_RUN_AHEAD_OFF + max_run_ahead)
        return c.run_ahead == id - IDM_STATE_RUN_AHEAD_OFF;
    if (id >= IDM_STATE_FAST_FORWARD_2 && id < IDM_STATE_FAST_FORWARD_2 + 4)
        return c.fast_forward == fast_forward_choices[id - IDM_STATE_FAST_FORWARD_2];
    // Offsets 0, 1 and 2 stand for 1, 2 and 4 frames, the same shift window_command stores.
    if (id >= IDM_STATE_REWIND_SPEED_1 && id < IDM_STATE_REWIND_SPEED_1 + 3)
        return c.rewind_speed == 1 << (id - IDM_STATE_REWIND_SPEED_1);
    if (id >= IDM_FILE_RECENT_1 && id < IDM_FILE_RECENT_1 + max_recent) return 0;
    if (id >= IDM_PORT_FIRST && id < IDM_PORT_FIRST + 4 * joypad_ports)
        return int(device_config().port[(id - IDM_PORT_FIRST) / 4]) == (id - IDM_PORT_FIRST) % 4;
    if (id >= IDM_CARD_BITS_AUTO && id < IDM_CARD_BITS_AUTO + 3)
        return int(device_config().card_bits) == id - IDM_CARD_BITS_AUTO;
    if (id >= IDM_MOUSE_SCALE_1 && id < IDM_MOUSE_SCALE_1 + 4) return device_config().mouse_scale == id - IDM_MOUSE_SCALE_1 + 1;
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

// The special conditions come first and the general rule last, so the order of the tests matters.
bool menu_enabled(int id) {
    if (id == IDM_SOUND_ON || id == IDM_SOUND_OFF) return desktop_sound_available();
    // Recording and cheats need a run too, but are not among the commands is_machine_command
    // lists.
    if (id == IDM_FILE_RECORD || id == IDM_STATE_CHEATS) return run_active.load() != 0;
    // Without a run the load slots end here, before slot_info is asked about them below.
    if (is_machine_command(id) && !run_active.load()) return false;
    if (id == IDM_FOR_THIS_CARD) return !app.card_digest.empty();
    if (id == IDM_GRAB_MOUSE) return run_active.load() != 0;
    if (id >= IDM_STATE_LOAD_SLOT_1 && id < IDM_STATE_LOAD_SLOT_1 + state_slots_shown)
        return slot_info(id - IDM_STATE_LOAD_SLOT_1 + 1).used;
    return menu_checked(id) >= 0;
}

// Carries out a menu item or its key. How a case ends matters: break leads to the end, where
// settings are handed on and saved, while return is for commands that change no setting to be
// saved. A new setting must therefore break.
void window_command(int id) {
    // c is everyone's settings. The ports, console, bit order, mouse speed and sprite limit go
    // through device_config instead, so they change the card's own when it has them.
    Config& c = app.config;
    switch (id) {
    case IDM_FILE_LOAD_CART: load_cart(); return;
    case IDM_FILE_LIBRARY: open_library(); return;
    case IDM_FILE_RECORD: toggle_recording(); return;
    case IDM_STATE_CHEATS: open_cheats(); return;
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
    // The value goes to two places: the config is what gets saved, and the store is what the run
    // in progress reads.
    case IDM_SOUND_ON: c.sound = 1; app.settings.sound.store(1); break;
    case IDM_SOUND_OFF: c.sound = 0; app.settings.sound.store(0); break;
    case IDM_FRAMES_1: c.frame_skip = 1; app.settings.frame_skip.store(1); break;
    case IDM_FRAMES_2: c.frame_skip = 2; app.settings.frame_skip.store(2); break;
    case IDM_FRAMES_4: c.frame_skip = 4; app.settings.frame_skip.store(4); break;
    case IDM_VIDEO_FULLSCREEN:
        // The switch goes by what menu_checked reports, so it turns round the window's real state
        // even when the saved setting says otherwise.
        c.fullscreen = !menu_checked(IDM_VIDEO_FULLSCREEN);
        set_fullscreen(c.fullscreen);
        break;
    case IDM_VIDEO_FPS: c.show_fps = !c.show_fps; break;
    case IDM_INPUT_CONTROLS:
        // One dialog at a time: with another open the command is dropped.
        if (!dialog_open()) {
            app.controls_open = true;
            app.controls_note.clear();
            update_pause();
        }
        return;
    case IDM_INPUT_MULTITAP: device_config().multitap = !device_config().multitap; break;
    case IDM_CONSOLE_PCE: device_config().turbografx = 0; break;
    case IDM_CONSOLE_TG16: device_config().turbografx = 1; break;
    case IDM_VIDEO_SPRITE_LIMIT: device_config().sprite_limit = 1; break;
    case IDM_VIDEO_SPRITE_LIMIT + 1: device_config().sprite_limit = 0; break;
    case IDM_GRAB_MOUSE: grab_mouse(!app.mouse_grabbed); return;
    case IDM_FOR_THIS_CARD:
        // This can be reached without the menu's greying, and without a digest there is no file to
        // keep the settings in.
        if (app.card_digest.empty()) return;
        if (!app.card_settings) {
            // The settings in force now become the card's own.
            app.card_config = app.config;
            app.card_settings = true;
            app.picture_from_card = true;
            toast("The picture, the sprite limit, the controllers, the console and the bit order are now this card's own");
        } else {
            std::error_code ec;
            // The error code form does not throw, so a file that is already gone does no harm.
            fs::remove(card_settings_file(), ec);
            // From here device_config means everyone's settings again, and the push at the end
            // hands those to the run.
            app.card_settings = false;
            app.picture = app.config.picture;
            app.picture_from_card = false;
            fit_window();
            toast("This card follows the settings of every card again");
        }
        break;
    case IDM_INPUT_CONFIRM_QUIT: c.confirm_quit = !c.confirm_quit; break;
    case IDM_STATE_PAUSE_IN_MENUS: c.pause_in_menus = !c.pause_in_menus; break;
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
            // The save actions must be numbered in step with the ids: the id of slot 5 is 4 past
            // the first and becomes act_save_slot_1 + 4. The load slots below need the same.
            machine_state_action(act_save_slot_1 + id - IDM_STATE_SAVE_SLOT_1);
            return;
        }
        if (id >= IDM_STATE_LOAD_SLOT_1 && id < IDM_STATE_LOAD_SLOT_1 + state_slots_shown) {
            machine_state_action(act_load_slot_1 + id - IDM_STATE_LOAD_SLOT_1);
            return;
        }
        if (picture_checked(id) >= 0) {
            picture_command(id);
        } else if (id >= IDM_VIDEO_SCALE_1 && id < IDM_VIDEO_SCALE_1 + max_scale) {
            // The scale in use and the saved one are set together, before fit_window.
            c.scale = app.scale = id - IDM_VIDEO_SCALE_1 + 1;
            fit_window();
        } else if (id >= IDM_TURBO_I_OFF && id < IDM_TURBO_I_OFF + 3) {
            // Only stored here; the call after the switch hands both turbo settings on.
            c.turbo_i = id - IDM_TURBO_I_OFF;
        } else if (id >= IDM_TURBO_II_OFF && id < IDM_TURBO_II_OFF + 3) {
            c.turbo_ii = id - IDM_TURBO_II_OFF;
        } else if (id >= IDM_STATE_FAST_FORWARD_2 && id < IDM_STATE_FAST_FORWARD_2 + 4) {
            c.fast_forward = fast_forward_choices[id - IDM_STATE_FAST_FORWARD_2];
            set_fast_forward_speed(c.fast_forward);
        } else if (id >= IDM_STATE_REWIND_SPEED_1 && id < IDM_STATE_REWIND_SPEED_1 + 3) {
            c.rewind_speed = 1 << (id - IDM_STATE_REWIND_SPEED_1);
            set_rewind_speed(c.rewind_speed);
        } else if (id >= IDM_STATE_RUN_AHEAD_OFF && id <= IDM_STATE_RUN_AHEAD_OFF + max_run_ahead) {
            c.run_ahead = id - IDM_STATE_RUN_AHEAD_OFF;
            set_run_ahead(c.run_ahead);
        } else if (id >= IDM_PORT_FIRST && id < IDM_PORT_FIRST + 4 * joypad_ports) {
            device_config().port[(id - IDM_PORT_FIRST) / 4] = PortDevice((id - IDM_PORT_FIRST) % 4);
        } else if (id >= IDM_CARD_BITS_AUTO && id < IDM_CARD_BITS_AUTO + 3) {
            device_config().card_bits = CardBits(id - IDM_CARD_BITS_AUTO);
            // The new order is stored at once, but the card already loaded keeps the one it was
            // read with, so the player is told.
            if (run_active.load()) toast("The bit order holds from the card's next load");
        } else if (id >= IDM_MOUSE_SCALE_1 && id < IDM_MOUSE_SCALE_1 + 4) {
            device_config().mouse_scale = id - IDM_MOUSE_SCALE_1 + 1;
        } else if (id >= IDM_FILE_RECENT_1 && id < IDM_FILE_RECENT_1 + max_recent) {
            size_t i = size_t(id - IDM_FILE_RECENT_1);
            // The ids cover max_recent entries while the list may hold fewer, so the index is
            // checked.
            if (i < c.recent.size()) open_card(c.recent[i]);
            return;
        } else {
            // An unknown id changes nothing, so nothing is handed on or written.
            return;
        }
        break;
    }
    // Every case that breaks passes here, whichever setting it changed; handing on values that
    // stayed the same is simpler than tracking which did.
    desktop_set_turbo(c.turbo_i, c.turbo_ii);
    push_device_settings();
    // Without a settings file the change holds in memory but is not saved.
    if (!app.config_file.empty()) save_settings();
}
