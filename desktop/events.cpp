// The window's events: keys (to the bindings' actions, or to a dialog),
// the stylus on the handheld's views, dropped files, controllers.
#include "desktop/debug_session.h"
#include "desktop/window_parts.h"

namespace window_parts {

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
    const SDL_Keycode k = e.keysym.sym;
    const bool enter = k == SDLK_RETURN || k == SDLK_KP_ENTER;
    if (chooser_is_open() && !e.repeat && (k == SDLK_UP || k == SDLK_DOWN)) {
        steer_menus(0, k == SDLK_UP ? -1 : 1, false, false);
        return;
    }
    // In a menu Return chooses the item the arrows are on (also a menu
    // just asked for, which the next drawings open).
    if ((app.menu_open || app.open_menu >= 0) && enter) {
        app.activate = true;
        return;
    }
    // The bar after F10: arrows move, Down or Return opens, Escape leaves.
    if (app.bar_cursor >= 0 && !app.menu_open && !dialog_open() && action != act_menu_bar) {
        if (k == SDLK_LEFT || k == SDLK_RIGHT) steer_menus(k == SDLK_LEFT ? -1 : 1, 0, false, false);
        else if (k == SDLK_DOWN || enter) steer_menus(0, 1, enter, false);
        else if (k == SDLK_ESCAPE) steer_menus(0, 0, false, true);
        if (k == SDLK_ESCAPE) app.quit_swallowed = true;
        return;
    }
    if (dialog_open()) {
        // Return and Escape answer the dialog on top; the chooser has its own.
        if (chooser_is_open() || library_open()) {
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
    if (app.menu_open) {
        // Escape closes the menus; no key reaches the game or ends the run.
        if (e.keysym.sym == SDLK_ESCAPE || action == act_quit) {
            app.close_menus = true;
            app.quit_swallowed = true;
        } else if (action >= 0 && action_info(action).kind != ActionKind::pad && action != act_quit) {
            dispatch_action(action);
        }
        return;
    }
    if (action < 0) return;
    if (e.repeat && action != act_frame_advance) return;
    // A press too short for the keys' sampling to see still ends the run.
    if (action == act_quit && !app.config.confirm_quit && !app.quit_swallowed && run_active.load()) {
        request_quit();
        return;
    }
    // ImGui's text fields keep their keys.
    if (ImGui::GetIO().WantTextInput) return;
    if (action_info(action).kind != ActionKind::pad) dispatch_action(action);
}

void handle_drop(const char* file) { open_card(file); }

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
    case SDL_CONTROLLERBUTTONDOWN: {
        if (app.capture_action >= 0) {
            capture_button(e.cbutton.button);
            break;
        }
        // The pad steers the bar and the chooser as the arrows do; in an
        // open menu ImGui's own pad navigation has it.
        const int b = e.cbutton.button;
        const int across = b == SDL_CONTROLLER_BUTTON_DPAD_LEFT ? -1 : b == SDL_CONTROLLER_BUTTON_DPAD_RIGHT ? 1 : 0;
        const int down = b == SDL_CONTROLLER_BUTTON_DPAD_UP ? -1 : b == SDL_CONTROLLER_BUTTON_DPAD_DOWN ? 1 : 0;
        if (!app.menu_open &&
            steer_menus(across, down, b == SDL_CONTROLLER_BUTTON_A, b == SDL_CONTROLLER_BUTTON_B))
            break;
        // A button bound to a command of the window (the menu bar's, say).
        const int action = action_for_button(app.config.bindings, b);
        if (action >= 0 && action_info(action).kind != ActionKind::pad && action != act_quit) dispatch_action(action);
        break;
    }
    case SDL_MOUSEMOTION:
        if (app.mouse_grabbed) {
            desktop_add_mouse_motion(e.motion.xrel, e.motion.yrel);
            break;
        }
        app.mouse_y = e.motion.y;
        if (run_active.load() && e.motion.y <= 2) app.menu_hover = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        app.bar_cursor = -1;   // the mouse has the menus now
        // The middle button hands the mouse to the console and back.
        if (e.button.button == SDL_BUTTON_MIDDLE) {
            if (e.type == SDL_MOUSEBUTTONDOWN && !dialog_open() && !ImGui::GetIO().WantCaptureMouse)
                grab_mouse(!app.mouse_grabbed);
            break;
        }
        if (app.mouse_grabbed) {
            // The left button is I, the right II.
            const uint16_t bit = e.button.button == SDL_BUTTON_LEFT    ? pad_bit::i
                                 : e.button.button == SDL_BUTTON_RIGHT ? pad_bit::ii
                                                                       : 0;
            if (e.type == SDL_MOUSEBUTTONDOWN) app.mouse_held |= bit;
            else app.mouse_held &= uint16_t(~bit);
            desktop_set_mouse_buttons(app.mouse_held);
            break;
        }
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

}  // namespace window_parts
