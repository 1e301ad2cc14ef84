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
    // The debugger's break and go, whatever the bindings.
    if (e.keysym.sym == SDLK_F9 && !e.repeat && run_active.load()) {
        debug_break_or_go();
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

}  // namespace window_parts
