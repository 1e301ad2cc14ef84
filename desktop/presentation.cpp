// The game in the window: the view's size and the fullscreen switch, the
// textures of the three views, the marks over the game, and each refresh.
#include "desktop/debug_session.h"
#include "desktop/window_parts.h"

namespace window_parts {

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

// The window's size for the view at the scale, cut to the largest whole
// multiple that fits the screen's usable area (of display, or the
// window's own when it has one).
void window_size_for(int view, int scale, int* w, int* h) {
    SDL_Rect usable{0, 0, 0, 0};
    int display = app.window ? SDL_GetWindowDisplayIndex(app.window) : 0;
    bool bounded = SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) == 0 && usable.w > 0 && usable.h > 0;
    for (int s = scale; s >= 1; --s) {
        if (view == view_console) {
            picture_window_size(app.picture, s, w, h);
        } else {
            view_size(view, w, h);
            *w *= s;
            *h *= s;
        }
        if (!bounded || (*w <= usable.w && *h <= usable.h)) return;
    }
}

void fit_window() {
    if (!app.window || app.fullscreen) return;
    int w, h;
    window_size_for(app.view, app.scale, &w, &h);
    int old_w = 0, old_h = 0;
    SDL_GetWindowSize(app.window, &old_w, &old_h);
    if (old_w == w && old_h == h) return;
    SDL_SetWindowSize(app.window, w, h);
    // A window that now reaches past the screen's usable area goes back
    // into it, centred.
    SDL_Rect usable;
    int x = 0, y = 0;
    SDL_GetWindowPosition(app.window, &x, &y);
    if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(app.window)), &usable) == 0 &&
        (x < usable.x || y < usable.y || x + w > usable.x + usable.w || y + h > usable.y + usable.h))
        SDL_SetWindowPosition(app.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void set_view(int view) {
    bool turned = landscape_of(view) != landscape_of(app.view);
    app.view = view;
    app.settings.landscape.store(landscape_of(view));
    fit_window();
    if (turned) present_again();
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
    app.rate_box_height = 0;
    if (!app.config.show_fps) return;
    auto now = Clock::now();
    double seconds = std::chrono::duration<double>(now - app.rate_since).count();
    if (seconds >= 1.0) {
        uint64_t frames = desktop_frames_presented(), emulated = desktop_frames_sampled();
        app.fps = double(frames - app.rate_frames) / seconds;
        // Against the machine's own rate.
        app.speed = double(emulated - app.rate_emulated) / seconds / desktop_frame_rate() * 100.0;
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
    app.rate_box_height = ImGui::GetWindowHeight();
    ImGui::End();
}

// Only the current view's texture is brought up to date: a frame costs one
// conversion and one upload.
void update_textures() {
    // A new frame, or the frame there is for a view just chosen.
    if (desktop_take_frame(app.display, &app.native)) app.have_frame = true;
    else if (app.texture_view == app.view) return;
    app.texture_view = app.view;
    // The handheld's views show the colours of its display memory's pixels.
    auto handheld_rgb = [](const uint16_t* pixels) {
        for (int i = 0; i < display_pixels; ++i) app.view_rgb[i] = colour_xrgb8888(handheld_pixel_colour(pixels[i]));
    };
    if (app.view == view_normal) {
        handheld_rgb(app.display);
        SDL_UpdateTexture(app.portrait_texture, nullptr, app.view_rgb, portrait_view_width * 4);
    } else if (app.view == view_landscape) {
        // The display turned back the quarter turn the presentation applied.
        upright_view(app.display, 1, app.rotated);
        handheld_rgb(app.rotated);
        SDL_UpdateTexture(app.landscape_texture, nullptr, app.view_rgb, portrait_view_height * 4);
    } else if (app.native.lines > 0 && app.native.width > 0) {
        // The colour table's 9 bits to full 8-bit channels.
        static uint32_t colour[512];
        if (colour[511] == 0)
            for (int c = 0; c < 512; ++c) colour[c] = colour_xrgb8888(uint16_t(c));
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
        if (app.native.lines > 0 && app.native.width > 0) draw_console_picture(w, h);
        return;
    }
    int landscape = landscape_of(app.view);
    ViewRect v = view_rect(w, h, landscape);
    dst = SDL_Rect{v.x, v.y, v.width, v.height};
    SDL_RenderCopy(app.renderer, landscape ? app.landscape_texture : app.portrait_texture, nullptr, &dst);
}

void render() {
    // ImGui's own keyboard and pad navigation inside open menus and
    // dialogs only: during play the pad's buttons are the game's, and the
    // chooser keeps the arrows for its list.
    ImGuiIO& io = ImGui::GetIO();
    const ImGuiConfigFlags navigation = ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    if ((app.menu_open || app.bar_cursor >= 0 || dialog_open()) && !chooser_is_open()) io.ConfigFlags |= navigation;
    else io.ConfigFlags &= ~navigation;
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // Return chooses, as Space does to ImGui, once the menu has been drawn
    // with the keys on an item.
    if (app.activate && app.menu_open_frames >= 2) {
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
        app.activate = false;
    }
    ImGui::NewFrame();
    if (!run_active.load() || desktop_menu_bar_shown() || app.menu_forced || app.menu_hover) draw_menu_bar();
    app.close_menus = false;
    bool was_open = app.menu_open;
    app.menu_open = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
                    !app.controls_open;
    // A menu the keys opened has closed: the keys go back to the game.
    if (was_open && !app.menu_open) app.bar_cursor = -1;
    app.menu_open_frames = app.menu_open ? app.menu_open_frames + 1 : 0;
    if (!app.menu_open && app.open_menu < 0) app.activate = false;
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
    draw_library();
    draw_cheats();
    draw_controls();
    draw_debug_windows();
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

}  // namespace window_parts
