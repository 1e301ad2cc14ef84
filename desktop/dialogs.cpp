// The dialogs: the About box, the question before ending a run, message
// boxes, the Controls window with its key capture, the short messages in a
// corner, the idle window's help and the Load Cart chooser's outcome.
#include "desktop/window_parts.h"

#ifndef MAROVANE_VERSION
// Must be a string literal, since about_lines joins it to its neighbour at compile time.
#define MAROVANE_VERSION "unknown"
#endif

namespace window_parts {

const char* const about_lines[] = {
    "Marovane " MAROVANE_VERSION,
    "An emulator of the PC Engine",
    "for HuCard games.",
    "",
};

// The keys as they are bound now, not as they came.
std::vector<std::string> about_key_lines() {
    // Names an action's first key only; an action without one reads "(none)".
    auto key = [](int a) {
        std::string k = chord_name(app.config.bindings[size_t(a)].keys[0]);
        return k.empty() ? std::string("(none)") : k;
    };
    // The four keys shrink to "Arrows" only when all of them match. With up alone moved to W, the
    // line starts "W Down Left Right move".
    std::string moves = key(act_up) == "Up" && key(act_down) == "Down" && key(act_left) == "Left" &&
                                key(act_right) == "Right"
                            ? "Arrows"
                            : key(act_up) + " " + key(act_down) + " " + key(act_left) + " " + key(act_right);
    return {moves + " move, " + key(act_i) + " is I, " + key(act_ii) + " is II,",
            key(act_select) + " Select, " + key(act_run) + " Run.",
            key(act_quit) + " ends a run, " + key(act_fast_forward) + " runs fast."};
}

// A null text or caption becomes an empty string. The inner block ends the lock before
// desktop_wake is called, so the wake runs without box_lock held.
void queue_box(const char* text, const char* caption) {
    {
        std::lock_guard<std::mutex> guard(app.box_lock);
        app.boxes.push_back(Box{text ? text : "", caption ? caption : ""});
    }
    desktop_wake();
}

// Takes box_lock itself, and std::mutex is not recursive: never call this, or dialog_open and
// update_pause which use it, with the lock already held.
bool box_open() {
    std::lock_guard<std::mutex> guard(app.box_lock);
    return !app.boxes.empty();
}

// An open menu does not count here; handle_key tests app.menu_open on its own, after the dialogs
// have had their turn.
bool dialog_open() {
    return app.about_open || app.controls_open || app.confirm_open || chooser_is_open() || library_open() ||
           box_open();
}

// The game waits while the About box, the Controls window or the question
// before ending a run is open; and, unless the player turned it off, while a
// menu, a message box, the chooser or the card library is. The Cheats window
// leaves the game running: its search looks at the game between steps.
void update_pause() {
    bool hold = app.about_open || app.controls_open || app.confirm_open ||
                (app.config.pause_in_menus && (app.menu_open || chooser_is_open() || library_open() || box_open()));
    // app.holding keeps the last answer, so hold_for_dialog hears only of changes. A second dialog
    // opened over the first sends nothing, and extra calls do no harm.
    if (hold == app.holding) return;
    app.holding = hold;
    hold_for_dialog(hold);
}

// Only starts the chooser; the card picked is dealt with later, in chooser_finished. A second
// request while the chooser is open is dropped.
void load_cart() {
    if (chooser_is_open()) return;
    ChooserRequest r;
    r.title = "Load a cartridge";
    // A NUL divides the label from its pattern, and the literal's own closing NUL follows the
    // written one to end the list.
    r.filter = "Cart (*.pce)\0*.pce\0";
    r.filter_index = 1;
    r.default_extension = "pce";
    // Folder and name are those chooser_finished kept from the last time.
    r.folder = app.config.last_folder;
    r.name = app.chooser_name;
    r.max_path = card_path_size;
    chooser_begin(r);
}

namespace {

// A binding taken is kept at once; one refused says why, in the Controls
// window and in the corner.
void end_capture(bool bound, const std::string& why) {
    if (bound) {
        app.controls_note.clear();
        save_settings();
    } else {
        app.controls_note = why;
        toast(why);
    }
    // The capture ends after a refusal too, so the player has to click the entry again to retry.
    app.capture_action = -1;
}

}  // namespace

// handle_key sends keys here, without their repeats, while capture_action is 0 or more. For a
// press action, Ctrl alone returns and leaves the capture waiting, then S gives the chord S with
// mod_ctrl. Other kinds take the first key as it is, with no modifiers, so Shift itself can be
// bound to a pad button.
void capture_key(const SDL_Keysym& key) {
    int a = app.capture_action;
    ActionKind kind = action_info(a).kind;
    // A press action waits past its modifiers for the key they go with.
    if (kind == ActionKind::press && is_modifier(key.sym)) return;
    KeyChord chord{key.sym, kind == ActionKind::press ? chord_mods(key.mod) : uint16_t(0)};
    std::string why;
    // end_capture takes why by reference, so it reads what bind_key wrote there whichever argument
    // is evaluated first.
    end_capture(bind_key(&app.config.bindings, a, app.capture_slot, chord, &why), why);
}

// A binding holds a single button, so no slot is passed on.
void capture_button(int button) {
    std::string why;
    end_capture(bind_button(&app.config.bindings, app.capture_action, button, &why), why);
}

// Closes at most one thing a call, in the order message box, question, About box, Controls window.
// The Controls window stays while a capture waits for its key.
void close_top_dialog() {
    {
        // The lock must end with this block: update_pause below reaches box_open, which takes the
        // same mutex.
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

// ImGui applies these settings to the next window begun, so Begin has to follow directly. On a
// display of 1000 by 700, the 280 by 96 question lands at (360, 302).
void centre_next(float w, float h) {
    ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2((size.x - w) / 2, (size.y - h) / 2));
    ImGui::SetNextWindowSize(ImVec2(w, h));
}

// The dialogs are placed anew at each drawing, so they cannot be moved and ImGui's settings file
// keeps nothing of them.
constexpr ImGuiWindowFlags dialog_flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

void draw_about() {
    if (!app.about_open) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(app.window, &w, &h);
    int x, y;
    // Unlike centre_next, this never gives a negative position, so the title stays in view in a
    // window smaller than the box.
    about_position(w, h, about_width, about_height, &x, &y);
    ImGui::SetNextWindowPos(ImVec2(float(x), float(y)));
    ImGui::SetNextWindowSize(ImVec2(float(about_width), float(about_height)));
    if (ImGui::Begin("About Marovane", nullptr, dialog_flags)) {
        for (const char* line : about_lines) ImGui::TextUnformatted(line);
        for (const std::string& line : about_key_lines()) ImGui::TextUnformatted(line.c_str());
        // The button is 70 wide and starts 80 from the right edge, which leaves a margin of 10.
        ImGui::SetCursorPos(ImVec2(float(about_width) - 80, float(about_height) - 34));
        if (ImGui::Button("OK", ImVec2(70, 0))) {
            app.about_open = false;
            update_pause();
        }
    }
    // ImGui wants End after each Begin, even one that returned false, so it stands outside the
    // test here and in the other windows.
    ImGui::End();
}

void draw_confirm() {
    if (!app.confirm_open) return;
    centre_next(280, 96);
    if (ImGui::Begin("End the game?", nullptr, dialog_flags)) {
        ImGui::TextWrapped("End this run? Saved games are written.");
        if (ImGui::Button("End it", ImVec2(110, 0))) {
            // The flag is cleared before update_pause, which reads it to decide whether the game
            // still waits. Return takes the same steps in handle_key.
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

// Shows the oldest box only; the next one appears once it is closed. The box is copied so that the
// lock can be let go before drawing, because the OK button calls close_top_dialog, which locks
// again.
void draw_boxes() {
    Box box;
    {
        std::lock_guard<std::mutex> guard(app.box_lock);
        if (app.boxes.empty()) return;
        box = app.boxes.front();
    }
    // The pivot of one half centres the box without knowing its size, which ImGui fits to the
    // text.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x / 2, ImGui::GetIO().DisplaySize.y / 2),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(200, 0), ImVec2(ImGui::GetIO().DisplaySize.x - 20, 400));
    // ImGui hides what follows "##" but counts it in the window's identity, so a box without a
    // caption still has a usable name.
    std::string title = box.caption + "##box";
    if (ImGui::Begin(title.c_str(), nullptr, dialog_flags | ImGuiWindowFlags_AlwaysAutoResize)) {
        // On a display 800 wide, text wraps at 740 inside a box of at most 780.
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
    // A display of 640 by 480 gives 560 by 440: the width meets its limit, the height is what the
    // display leaves.
    float w = std::min(size.x - 16, 560.0f), h = std::min(size.y - 40, 520.0f);
    centre_next(w, h);
    if (ImGui::Begin("Controls", nullptr, dialog_flags)) {
        // One line for the hint or the refusal, so the rows never move.
        if (app.controls_note.empty()) ImGui::TextUnformatted("Click a key or button to change it, then press the new one.");
        else ImGui::TextColored(ImVec4(1, 0.5f, 0.4f, 1), "%s", app.controls_note.c_str());
        // Keeps two rows free under the table, for the page choice and for the Defaults and Close
        // buttons.
        float table_h = ImGui::GetContentRegionAvail().y - 2 * ImGui::GetFrameHeightWithSpacing() - 4;
        if (ImGui::BeginTable("bindings", 4, ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerV,
                              ImVec2(0, table_h))) {
            // Holds the heading row still while the actions scroll.
            ImGui::TableSetupScrollFreeze(0, 1);
            ImGui::TableSetupColumn("Action");
            ImGui::TableSetupColumn("Key");
            ImGui::TableSetupColumn("Other key");
            ImGui::TableSetupColumn("Controller");
            ImGui::TableHeadersRow();
            for (int a = 0; a < action_count; ++a) {
                const ActionInfo& info = action_info(a);
                const bool pad = info.kind == ActionKind::pad;
                // Pages below joypad_ports show one pad's actions each; the page equal to
                // joypad_ports shows those of no pad. Page 1, labelled "Pad 2", skips program
                // actions and every pad action whose info.pad is not 1.
                if (app.controls_page < joypad_ports ? !pad || info.pad != app.controls_page : pad) continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextUnformatted(action_info(a).label);
                const Binding& b = app.config.bindings[size_t(a)];
                for (int slot = 0; slot < 3; ++slot) {
                    ImGui::TableNextColumn();
                    // Slots 0 and 1 are the two keys, slot 2 the controller button. The capture
                    // uses the same numbers.
                    std::string text = slot < 2 ? chord_name(b.keys[slot]) : button_name(b.button);
                    if (text.empty()) text.push_back('-');
                    // Many entries can show the same text, so action and slot are added as a
                    // hidden identity. Action 7 with no second key becomes "-##7.1" and shows just
                    // "-".
                    text += "##";
                    text += std::to_string(a);
                    text += '.';
                    text += std::to_string(slot);
                    if (ImGui::SmallButton(text.c_str())) {
                        // From here on handle_key and handle_event give key and button presses to
                        // the capture instead of acting on them.
                        app.capture_action = a;
                        app.capture_slot = slot;
                        ImGui::OpenPopup("capture");
                    }
                }
            }
            ImGui::EndTable();
        }
        // One pad's keys and buttons at a time (controller n drives pad n),
        // or the program's own.
        for (int page = 0; page <= joypad_ports; ++page) {
            if (page > 0) ImGui::SameLine();
            // The loop runs one page past the last pad, and that one is the program's.
            const std::string label = page < joypad_ports ? "Pad " + std::to_string(page + 1) : std::string("Program");
            ImGui::RadioButton(label.c_str(), &app.controls_page, page);
        }
        if (ImGui::Button("Defaults")) {
            // Replaces the bindings of all pages, not just the one shown.
            app.config.bindings = default_bindings();
            app.controls_note.clear();
            save_settings();
        }
        ImGui::SameLine();
        if (ImGui::Button("Close")) {
            app.controls_open = false;
            // A capture left waiting would go on swallowing keys after the window has gone.
            app.capture_action = -1;
            update_pause();
        }
        if (app.capture_action >= 0) {
            // A popup's identity depends on where it is opened. The table has a scope of its own,
            // so the popup is opened here, at the level where BeginPopupModal looks for it.
            ImGui::OpenPopup("capture");
            if (ImGui::BeginPopupModal("capture", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                bool button = app.capture_slot == 2;
                ImGui::Text("%s for \"%s\"...", button ? "Press a controller button" : "Press a key",
                            action_info(app.capture_action).label);
                if (ImGui::Button("Clear")) {
                    // A button of -1 and an empty KeyChord both stand for nothing bound.
                    if (button) app.config.bindings[size_t(app.capture_action)].button = -1;
                    else app.config.bindings[size_t(app.capture_action)].keys[app.capture_slot] = KeyChord{};
                    app.capture_action = -1;
                    save_settings();
                }
                ImGui::SameLine();
                if (ImGui::Button("Cancel")) app.capture_action = -1;
                // Clear and Cancel both end the capture by setting -1, and this one test closes
                // the popup for either.
                if (app.capture_action < 0) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
    }
    ImGui::End();
}

void draw_toasts() {
    // Only the front message is tested, so one further back never leaves before those ahead of it.
    auto now = Clock::now();
    while (!app.toasts.empty() && app.toasts.front().until <= now) app.toasts.pop_front();
    if (app.toasts.empty()) return;
    ImVec2 size = ImGui::GetIO().DisplaySize;
    // Above the FPS box, which keeps the bottom right corner.
    float bottom = size.y - 8 - (app.rate_box_height > 0 ? app.rate_box_height + 4 : 0);
    // The pivot (0, 1) pins the lower left corner, so added lines grow upwards. With a display 480
    // high and an FPS box of 20, the lower edge is at 480 - 8 - 24 = 448.
    ImGui::SetNextWindowPos(ImVec2(8, bottom), ImGuiCond_Always, ImVec2(0, 1));
    ImGui::SetNextWindowBgAlpha(0.75f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(size.x - 16, size.y / 2));
    // With NoInputs the mouse acts on what lies beneath, and the keyboard focus stays where it
    // was.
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
    // A frame still held from a run also keeps the help away, so it does not cover the picture.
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
        // The strings key returns live until the end of the whole call, so their c_str pointers
        // hold while ImGui formats the text.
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

void chooser_finished() {
    // Zero means there is nothing to handle yet. A positive outcome carries a card to start; a
    // negative one only has its folder and name remembered.
    int outcome = chooser_take_outcome();
    if (outcome == 0) return;
    app.config.last_folder = chooser_folder();
    // Keeps the bare file name, "b.pce" from "/a/b.pce", because the folder is stored apart.
    app.chooser_name = fs::path(chooser_name()).filename().string();
    if (outcome > 0) {
        std::string error;
        // A card that cannot be used leaves the chooser open with the reason.
        if (!start_run(chooser_result().c_str(), &error)) {
            std::fprintf(stderr, "marovane: cannot load the cartridge %s\n", error.c_str());
            chooser_refuse("Cannot load the cartridge. " + error);
        }
    }
    // Reached for a refused card or a negative outcome as well, so the last folder is saved in
    // each case.
    save_settings();
}

}  // namespace window_parts

using namespace window_parts;

// A box of 300 by 200 in a window of 640 by 480 goes to (170, 140). In a window 200 wide, x would
// be -50 and becomes 0, so the box runs over on the right rather than on both sides.
void about_position(int parent_width, int parent_height, int dialog_width, int dialog_height, int* x, int* y) {
    int cx = (parent_width - dialog_width) / 2;
    int cy = (parent_height - dialog_height) / 2;
    *x = cx < 0 ? 0 : cx;
    *y = cy < 0 ? 0 : cy;
}
