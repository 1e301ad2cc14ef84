// The window thread of the desktop program: the window's opening and
// closing, the runs it starts and ends, its boxes and short messages, and
// the loop that handles events and draws. The menus and commands, dialogs,
// events, screenshots and presentation are in files of their own.
//
// This is the handheld's program on a desktop. Its menu ids, labels, check
// marks, accelerators (Alt+/ About, Alt+F4 Exit), texts and About box stand;
// where the handheld's behaviour makes no sense on a desktop, the desktop's
// holds: the settings are kept in a file, the first-run frame setting is
// 1/1 and the view is the console's whole picture, a missing sound device
// is a short message instead of a box, and messages that need no answer
// appear in a corner of the window.
#include "desktop/window_parts.h"
#include "frontend/card_file.h"

namespace window_parts {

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

App app;

// 1 from start_run until the emulation thread has returned; the thread
// clears it last, so nothing of the run is left when it reads 0.
std::atomic<int> run_active{0};

// The emulation thread of the run in progress or of the last one.
std::thread run_thread;

void join_run_thread() {
    if (run_thread.joinable()) run_thread.join();
}

void run_card(std::string card, const RunSettings* settings) {
    desktop_run(card, *settings);
    desktop_run_ended();
    run_active.store(0);
    desktop_wake();
}

void toast(const std::string& text) {
    std::fprintf(stderr, "marovane: %s\n", text.c_str());
    app.toasts.push_back(Toast{text, Clock::now() + std::chrono::seconds(4)});
    while (app.toasts.size() > 4) app.toasts.pop_front();
}

void save_settings() {
    std::string error;
    if (!save_config(app.config_file, app.config, &error)) toast("Settings not saved: " + error);
    if (app.card_settings && !save_text_file(card_settings_file(), format_card_config(app.card_config), &error))
        toast("The card's settings not saved: " + error);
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

// A box of the window thread's own, on stderr too.
void box(const std::string& text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
    queue_box(text.c_str(), caption);
}

void open_card(const std::string& path) {
    std::string error;
    if (!start_run(path.c_str(), &error)) box("Cannot load the cartridge.\n" + error, "Error!");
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
    window_size_for(app.view, app.scale, &w, &h);
    app.window = SDL_CreateWindow("Marovane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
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
    app.portrait_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             portrait_view_width, portrait_view_height);
    app.landscape_texture = SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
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
    drop_slot_thumbnails();
    if (app.imgui_ready) {
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        app.imgui_ready = false;
    }
    for (SDL_Texture* t : {app.portrait_texture, app.landscape_texture, app.native_texture, app.sharp_texture})
        if (t) SDL_DestroyTexture(t);
    app.portrait_texture = app.landscape_texture = app.native_texture = app.sharp_texture = nullptr;
    app.sharp_w = app.sharp_h = 0;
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
        if (app.have_frame) library_run_ended(app.running_card, app.native);
        // The run's last frame, handed over as it ended, is not shown after it.
        desktop_clear_display();
        app.have_frame = false;
        app.running_card.clear();
        app.confirm_open = false;
        grab_mouse(false);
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
        if (!app.quit_swallowed || !(dialog_open() || app.menu_open)) {
            // The quit key that closed a dialog counts again once released.
            const Uint8* k = SDL_GetKeyboardState(nullptr);
            bool down = false;
            for (const KeyChord& c : app.config.bindings[act_quit].keys)
                if (c.code) down = down || k[SDL_GetScancodeFromKey(c.code)];
            if (!down) app.quit_swallowed = false;
        }
        int pads = device_config().multitap ? max_pads : 1;
        bool keyboard = !dialog_open() && !app.menu_open && app.bar_cursor < 0 && !ImGui::GetIO().WantTextInput;
        desktop_publish_input(desktop_sample_input(app.config.bindings, pads, keyboard,
                                                   !app.config.confirm_quit && !app.quit_swallowed));
        update_pause();
        for (const std::string& said : take_machine_messages()) toast(said);
        update_textures();
        render();
        chooser_finished();
    }
}

}  // namespace window_parts

using namespace window_parts;

int run_in_progress() { return run_active.load(); }

void end_run_and_wait() { end_run_before_exit(); }

int start_run(const char* path, std::string* error) {
    // A card that cannot be read is refused here, with the reason, rather
    // than ending a run silently; the run in progress goes on then.
    if (!check_card_file(path, error)) return 0;
    if (std::strlen(path) >= size_t(card_path_size)) {
        if (error) *error = std::string("the path is too long (at most ") + std::to_string(card_path_size - 1) +
                            " bytes): " + path;
        return 0;
    }
    // The card takes the place of the one running, whose saved games are
    // written as its run ends.
    if (run_active.load()) {
        end_run_before_exit();
        notice_run_end();
    }
    join_run_thread();   // the thread of the last run has returned
    take_card_settings(path);
    desktop_clear_display();
    app.have_frame = false;
    run_active.store(1);
    try {
        run_thread = std::thread(run_card, std::string(path), &app.settings);
    } catch (const std::system_error& e) {
        run_active.store(0);
        box(std::string("Cannot start the run: ") + e.what(), "Error!");
        return 1;
    }
    app.was_running = true;
    app.menu_forced = false;   // a run starts with the bar out of the way
    app.running_card = path;
    library_run_started(path);
    set_title();
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    remember_recent(&app.config, ec ? std::string(path) : absolute.lexically_normal().string());
    if (!app.config_file.empty()) save_settings();
    return 1;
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
    app.devices_given = options.devices;
    apply_config(c);
    // The command line holds for this run; the settings file keeps its own.
    if (options.scale) app.scale = options.scale;
    if (options.view >= 0) {
        app.view = options.view;
        app.settings.landscape.store(landscape_of(options.view));
    }
    if (options.frame_skip) app.settings.frame_skip.store(options.frame_skip);
    if (options.mute) app.settings.sound.store(0);
    if (options.aspect >= 0) app.picture.aspect = options.aspect;
    if (options.scaling >= 0) app.picture.scaling = options.scaling;
    if (options.crop_lines >= 0) app.picture.crop_lines = options.crop_lines;
    if (options.crop_sides >= 0) app.picture.crop_sides = options.crop_sides;
    if (options.scanlines >= 0) app.picture.scanlines = options.scanlines;
    app.settings.sample_rate.store(options.sample_rate);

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
