// The window, menu, dialog and message services on SDL2 and Dear ImGui.
// The client area shows the handheld's display scaled by whole multiples;
// the shell's menu bar is an ImGui main menu bar drawn over its top edge;
// dialogs are ImGui windows run in a modal loop of their own.
#include "platform/desktop/window_system.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "machine/settings.h"
#include "platform/desktop/file_chooser.h"
#include "platform/desktop/internal.h"
#include "platform/desktop/view.h"

// Turns a single SDL window into a small message-driven windowing service. SDL events become
// messages in one locked queue, which get_message or a modal loop empties and dispatch_message
// hands to the registered procedure. Drawing happens in pump, which runs while a loop waits for
// messages, and in update_window; each render draws the display first and then the ImGui menu bar,
// dialog and file chooser. register_class must come before create_window, and one main window
// exists at a time. Posting a message may be done from other threads, while SDL and ImGui work
// stays with the thread that runs the loops.
struct WindowObject {
    enum Kind { main_window, menu_bar, dialog } kind;
    HWND parent = nullptr;
    WNDPROC procedure = nullptr;
    DLGPROC dialog_procedure = nullptr;
    HINSTANCE instance = nullptr;
    // dialog: position and size in the parent's client pixels
    int x = 0, y = 0, width = 0, height = 0;
    // Points into the module's resources and is not owned here; draw_dialog reads the caption,
    // lines and buttons through it on every frame.
    const DialogResource* dialog_template = nullptr;
    bool ended = false;
    // Stays -1 until end_dialog or a forced cancel sets it, so dialog_box returns -1 if the window
    // disappears first.
    intptr_t result = -1;
    // menu bar
    const MenuBarResource* bar = nullptr;
    const MenuResource* menu = nullptr;
    // A changeable copy of the check marks, filled by sh_create_menu_bar, since the menu resource
    // itself is read through a const pointer.
    std::vector<std::pair<int, int>> checks;   // command, MF_CHECKED or MF_UNCHECKED
    // Atomic because show_menu_bar_window may set it on another thread while draw_menu_bar reads
    // it.
    std::atomic<int> shown{1};
};

// Sets the window size at creation. A later change of orientation takes the multiple from the
// window's current size instead, so a size the user has chosen is respected.
int desktop_scale = 2;

namespace {

WindowClass registered_class{};
bool class_registered = false;

std::unique_ptr<WindowObject> main_object;
std::unique_ptr<WindowObject> bar_object;
// The same two, for the calls that come from other threads (repainting and
// the menu bar's showing at the start and end of a run).
std::atomic<WindowObject*> main_handle{nullptr};
std::atomic<WindowObject*> bar_handle{nullptr};
// Points at a local variable of dialog_box, so it is valid only until that call returns, and is
// cleared there. While it is set, the owner's keys, clicks and menu are held back.
WindowObject* active_dialog = nullptr;
// Zero means no command is waiting, so a dialog button whose command is 0 would have no effect.
int pending_dialog_command = 0;

SDL_Window* sdl_window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* portrait_texture = nullptr;
SDL_Texture* landscape_texture = nullptr;
bool imgui_ready = false;
// Zero means no event type was obtained; posting then still works, but the loop notices the
// message only when its wait times out.
Uint32 wake_event = 0;

// Not recursive: code that holds it must not call post_message, pop_message or push_front, which
// take it themselves.
std::mutex queue_lock;
std::deque<Msg> queue;
// Is 1 while a WM_PAINT sits in the queue. post_message sets it and pop_message clears it, which
// keeps repaint requests from piling up.
std::atomic<int> paint_pending{0};
std::deque<std::string> dropped_paths;   // guarded by queue_lock
// Owns the text that the lparam of the latest WM_DROPFILES points to; popping the next such
// message replaces it.
std::string current_drop;

// What the client area shows: the last presented frame, or black.
uint16_t shown_display[display_pixels];
uint16_t rotated[display_pixels];
bool display_changed = true;
// The orientation the window was last sized for, 0 or 1, or -1 before there is a window. render
// compares it with the current mode to notice a turn.
int shown_orientation = -1;

// The file chooser in progress, if any.
bool chooser_active = false;

const ModuleResources* resources_of(HINSTANCE instance) { return instance; }

// Pushes an empty event so that SDL_WaitEventTimeout in pump returns at once. The event carries no
// data, and handle_event ignores its type; the message itself is already in the queue.
void wake_window_thread() {
    if (wake_event == 0) return;
    SDL_Event e;
    SDL_zero(e);
    e.type = wake_event;
    SDL_PushEvent(&e);
}

// Keys for accelerators: our virtual-key codes for what a table can name.
int virtual_key_of(SDL_Keycode sym) {
    // SDL numbers F1 to F12 consecutively, so an offset is enough: F5 is 4 past F1 and gives 0x74.
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return 0x70 + int(sym - SDLK_F1);
    // SDL names letter keys by their lower-case character while the tables use upper case, so 'a'
    // (97) becomes 'A' (65), with or without Shift.
    if (sym >= 'a' && sym <= 'z') return int(sym - 'a' + 'A');
    if (sym >= '0' && sym <= '9') return int(sym);
    switch (sym) {
    case SDLK_RETURN: return 0x0D;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    default: return 0;
    }
}

void handle_event(const SDL_Event& e) {
    // ImGui sees each event before the switch does, so its menus and dialogs work even for input
    // that is held back from the main window.
    if (imgui_ready) ImGui_ImplSDL2_ProcessEvent(&e);
    HWND main = main_object.get();
    switch (e.type) {
    case SDL_QUIT:
        // Posted rather than acted on, so the window is closed from a message loop and not in the
        // middle of event handling. A modal loop can then end first.
        if (main) post_message(main, WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        if (!main) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) post_message(main, WM_CLOSE, 0, 0);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) post_message(main, WM_ACTIVATE, WA_ACTIVE, 0);
        else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) post_message(main, WM_ACTIVATE, WA_INACTIVE, 0);
        else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) display_changed = true;
        break;
    case SDL_KEYDOWN: {
        if (!main) break;
        SDL_Keycode sym = e.key.keysym.sym;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        // While a dialog or the chooser is open no key reaches the owner. Return and Escape are
        // only noted here as IDOK and IDCANCEL; dialog_box passes them to the dialog procedure
        // after the frame is drawn.
        if (active_dialog || chooser_active) {
            if (active_dialog && (sym == SDLK_RETURN || sym == SDLK_KP_ENTER)) pending_dialog_command = IDOK;
            if (active_dialog && sym == SDLK_ESCAPE) pending_dialog_command = IDCANCEL;
            break;
        }
        int vk = virtual_key_of(sym);
        // Keys that virtual_key_of doesn't know give 0 and post nothing. Alt selects
        // WM_SYSKEYDOWN, which translate_accelerator needs to tell Alt+F1 from F1.
        if (vk) post_message(main, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, WPARAM(vk), 0);
        // The slash has no virtual-key code here, so it travels as a character and matches table
        // entries that have FALT but not FVIRTKEY.
        if (alt && (sym == SDLK_SLASH || sym == SDLK_KP_DIVIDE)) post_message(main, WM_SYSCHAR, '/', 0);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (!main || e.button.button != SDL_BUTTON_LEFT) break;
        // Tested before the modal and ImGui checks, so that a press the owner has already received
        // is followed by its release even if a dialog opened or the pointer moved over the menu in
        // between.
        if (e.type == SDL_MOUSEBUTTONUP) {
            // Lifting the pen counts wherever it happens.
            post_message(main, WM_LBUTTONUP, 0, 0);
            break;
        }
        if (active_dialog || chooser_active) break;
        // A click on the menu bar or an open menu belongs to ImGui and must not also count as a
        // tap on the display beneath it.
        if (imgui_ready && ImGui::GetIO().WantCaptureMouse) break;
        int w = 0, h = 0;
        SDL_GetWindowSize(sdl_window, &w, &h);
        int landscape = landscape_mode.load(std::memory_order_relaxed);
        int cx, cy;
        // Converts window pixels to display coordinates for the current scale and orientation.
        // When the conversion reports failure, no press is posted.
        if (window_to_client(view_rect(w, h, landscape), landscape, e.button.x, e.button.y, &cx, &cy))
            post_message(main, WM_LBUTTONDOWN, 1, make_point(cx, cy));
        break;
    }
    case SDL_DROPFILE:
        if (main && e.drop.file) {
            {
                // The path goes in before its message, so pop_message finds it when the message
                // comes out. The inner block releases the lock before post_message takes the same
                // mutex.
                std::lock_guard<std::mutex> guard(queue_lock);
                dropped_paths.emplace_back(e.drop.file);
            }
            post_message(main, WM_DROPFILES, 0, 0);
        }
        // SDL hands over ownership of the name, so it is freed here whether or not it was used.
        SDL_free(e.drop.file);
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        desktop_controller_event(e);
        break;
    default:
        break;
    }
}

// Removes the mnemonic marks from a label, which ImGui would show literally. A doubled mark stands
// for one real ampersand: "&File" becomes "File" and "A && B" becomes "A & B".
std::string without_ampersand(const char* label) {
    std::string s;
    for (const char* p = label; *p; ++p)
        if (*p != '&' || p[1] == '&') s += *p;
    return s;
}

void resize_for_orientation(int landscape) {
    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    // Keeps the multiple the window now shows, worked out with the old orientation, because the
    // current size still belongs to that one.
    int scale = shown_orientation < 0 ? desktop_scale : view_rect(w, h, shown_orientation).scale;
    int vw = landscape ? portrait_view_height : portrait_view_width;
    int vh = landscape ? portrait_view_width : portrait_view_height;
    SDL_SetWindowSize(sdl_window, vw * scale, vh * scale);
    shown_orientation = landscape;
    // The other texture is used from now on and may hold an old picture, so an upload is forced
    // even without a new frame.
    display_changed = true;
}

void draw_menu_bar() {
    WindowObject* bar = bar_object.get();
    if (!bar || !bar->shown.load() || !bar->menu) return;
    if (!ImGui::BeginMainMenuBar()) return;
    // While a dialog runs its owner's menu is there but cannot be used.
    bool disabled = active_dialog || chooser_active;
    if (disabled) ImGui::BeginDisabled();
    for (int b = 0; b < bar->bar->button_count; ++b) {
        const MenuBarButton& button = bar->bar->buttons[b];
        // A button without a valid popup is skipped, which also keeps the index below within the
        // popup array.
        if (button.popup_index < 0 || button.popup_index >= bar->menu->popup_count) continue;
        char label[101];
        // The label comes from the string table if the id is found there; an empty or missing
        // string falls back to the popup's own label.
        if (!load_string(bar->instance, button.label_string, label, sizeof label))
            std::snprintf(label, sizeof label, "%s", bar->menu->popups[button.popup_index].label);
        const MenuPopupResource& popup = bar->menu->popups[button.popup_index];
        if (ImGui::BeginMenu(without_ampersand(label).c_str())) {
            for (int i = 0; i < popup.item_count; ++i) {
                const MenuItemResource& item = popup.items[i];
                bool checked = menu_item_state(bar, unsigned(item.command)) == int(MF_CHECKED);
                // The command is posted, not sent: its handler may open a dialog, whose loop would
                // start a new ImGui frame while this one is still being built.
                if (ImGui::MenuItem(without_ampersand(item.label).c_str(), nullptr, checked))
                    post_message(bar->parent, WM_COMMAND, WPARAM(item.command), 0);
            }
            ImGui::EndMenu();
        }
    }
    if (disabled) ImGui::EndDisabled();
    ImGui::EndMainMenuBar();
}

void draw_dialog() {
    WindowObject* d = active_dialog;
    if (!d) return;
    const DialogResource* t = d->dialog_template;
    // Position and size are set on every frame, so a change made through set_window_pos shows at
    // the next draw.
    ImGui::SetNextWindowPos(ImVec2(float(d->x), float(d->y)));
    ImGui::SetNextWindowSize(ImVec2(float(d->width), float(d->height)));
    ImGui::SetNextWindowFocus();
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(t->caption, nullptr, flags)) {
        for (int i = 0; i < t->line_count; ++i) {
            const char* line = t->lines[i];
            float tw = ImGui::CalcTextSize(line).x;
            ImGui::SetCursorPosX((float(d->width) - tw) / 2);
            ImGui::TextUnformatted(line);
        }
        ImGui::Spacing();
        for (int i = 0; i < t->button_count; ++i) {
            float bw = 80;
            // Each button has an 80-pixel slot, with 72 for the button and 8 for the gap, and the
            // row is centred. In a dialog 240 wide with two buttons, the slots start at 40 and
            // 120.
            ImGui::SetCursorPosX((float(d->width) - bw * float(t->button_count)) / 2 + bw * float(i));
            // Only noted here; dialog_box calls the procedure once the frame is finished, so a
            // handler never runs between NewFrame and Render.
            if (ImGui::Button(t->buttons[i].label, ImVec2(bw - 8, 0))) pending_dialog_command = t->buttons[i].command;
            if (i + 1 < t->button_count) ImGui::SameLine();
        }
    }
    // ImGui requires End after Begin whatever Begin returned, unlike EndMenu and EndMainMenuBar,
    // which are called only after a true result.
    ImGui::End();
}

// Copies the display to the texture of the current orientation, but only after a new frame, a
// clear, an expose or a turn. Otherwise the texture still holds the right picture.
void upload_display(int landscape) {
    if (desktop_take_frame(shown_display)) display_changed = true;
    if (!display_changed) return;
    display_changed = false;
    if (landscape) {
        // Walks the landscape picture, whose width is the portrait height, and fetches each pixel
        // from its place in the portrait frame. The texture pitch is in bytes, hence two per
        // RGB565 pixel.
        for (int vy = 0; vy < portrait_view_width; ++vy)
            for (int vx = 0; vx < portrait_view_height; ++vx)
                rotated[vy * portrait_view_height + vx] =
                    shown_display[landscape_source_row(vx, vy) * portrait_view_width + landscape_source_column(vx, vy)];
        SDL_UpdateTexture(landscape_texture, nullptr, rotated, portrait_view_height * 2);
    } else {
        SDL_UpdateTexture(portrait_texture, nullptr, shown_display, portrait_view_width * 2);
    }
}

void render() {
    if (!renderer) return;
    int landscape = landscape_mode.load(std::memory_order_relaxed) ? 1 : 0;
    // Must come before the upload and the size query below: it changes the window size and marks
    // the display as changed for the other texture.
    if (landscape != shown_orientation) resize_for_orientation(landscape);
    upload_display(landscape);

    int w = 0, h = 0;
    SDL_GetWindowSize(sdl_window, &w, &h);
    ViewRect v = view_rect(w, h, landscape);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst{v.x, v.y, v.width, v.height};
    SDL_RenderCopy(renderer, landscape ? landscape_texture : portrait_texture, nullptr, &dst);

    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    draw_menu_bar();
    draw_dialog();
    if (chooser_active) chooser_draw(w, h);
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer);
}

// One turn of the window: waits up to wait_ms for events, handles them,
// samples the keys and draws.
void pump(int wait_ms) {
    SDL_Event e;
    // The wait covers only the first event; the rest are drained without waiting. With wait_ms at
    // 16, an idle loop still redraws about 60 times a second.
    if (SDL_WaitEventTimeout(&e, wait_ms)) {
        handle_event(e);
        while (SDL_PollEvent(&e)) handle_event(e);
    }
    desktop_sample_keys();
    render();
}

bool pop_message(Msg* m) {
    std::lock_guard<std::mutex> guard(queue_lock);
    if (queue.empty()) return false;
    *m = queue.front();
    queue.pop_front();
    // Cleared when the message is taken, before it is handled, so a repaint requested during
    // painting gets a message of its own.
    if (m->message == WM_PAINT) paint_pending.store(0);
    if (m->message == WM_DROPFILES) {
        current_drop = dropped_paths.empty() ? std::string() : dropped_paths.front();
        if (!dropped_paths.empty()) dropped_paths.pop_front();
        // The pointer is filled in only now, because the path must live in current_drop and not in
        // the queue entry that has just been removed.
        m->lparam = LPARAM(current_drop.c_str());
    }
    return true;
}

void push_front(const Msg& m) {
    std::lock_guard<std::mutex> guard(queue_lock);
    queue.push_front(m);
}

// Inside a modal loop: pass on what the owner may still receive. A close
// or quit request ends the modal loop (returns false) and waits in the
// queue to be handled after it.
bool modal_dispatch() {
    Msg m;
    while (pop_message(&m)) {
        if (m.message == WM_QUIT || m.message == WM_CLOSE) {
            push_front(m);
            return false;
        }
        // These are dropped for good, not kept for later. WM_LBUTTONUP is not among them, so a
        // press from before the dialog still gets its release; painting and activation also pass.
        if (m.message == WM_COMMAND || m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN ||
            m.message == WM_SYSCHAR || m.message == WM_LBUTTONDOWN || m.message == WM_DROPFILES)
            continue;   // the owner is disabled while the dialog runs
        dispatch_message(&m);
    }
    return true;
}

}  // namespace

// Copies the first string with this id, cut to fit and always terminated once the arguments pass
// the first check. With a size of 5, "Reset" becomes "Rese" and 4 is returned. An unknown id
// leaves an empty string and returns 0.
int load_string(HINSTANCE instance, int id, char* buffer, int size) {
    if (!instance || size <= 0) return 0;
    for (int i = 0; i < resources_of(instance)->string_count; ++i) {
        const StringResource& s = resources_of(instance)->strings[i];
        if (s.id != id) continue;
        int n = int(std::strlen(s.text));
        if (n > size - 1) n = size - 1;
        std::memcpy(buffer, s.text, size_t(n));
        buffer[n] = 0;
        return n;
    }
    buffer[0] = 0;
    return 0;
}

// Holds one class only; registering another replaces it, and create_window accepts just the name
// registered last.
int register_class(const WindowClass& window_class) {
    if (!window_class.procedure || !window_class.class_name) return 0;
    registered_class = window_class;
    class_registered = true;
    return 1;
}

namespace {

void set_icon(HINSTANCE instance, int id) {
    if (!instance || !sdl_window) return;
    for (int i = 0; i < instance->icon_count; ++i) {
        const IconResource& icon = instance->icons[i];
        if (icon.id != id) continue;
        std::vector<uint32_t> pixels(size_t(icon.size * icon.size), 0);
        for (int y = 0; y < icon.size; ++y)
            for (int x = 0; x < icon.size; ++x) {
                const char* k = std::strchr(icon.palette_keys, icon.rows[y][x]);
                // A dot, or a character missing from the palette keys, leaves the pixel at 0,
                // which is fully transparent. Other pixels get an opaque alpha byte above their
                // palette colour.
                if (k && icon.rows[y][x] != '.')
                    pixels[size_t(y * icon.size + x)] = 0xFF000000u | icon.palette[k - icon.palette_keys];
            }
        // The surface borrows the pixel vector instead of copying it, so it has to be freed while
        // the vector is still alive.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), icon.size, icon.size, 32,
                                                            icon.size * 4, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            SDL_SetWindowIcon(sdl_window, s);
            SDL_FreeSurface(s);
        }
    }
}

}  // namespace

// Creates the window, renderer, textures and ImGui context, then the object that stands for them.
// It returns null if the class doesn't match, a main window already exists or SDL video has not
// been started by the caller. Position and style are ignored; the requested width and height are
// only recorded.
HWND create_window(unsigned ex_style, const char* class_name, const char* title, unsigned style,
                   int x, int y, int width, int height, HINSTANCE instance) {
    (void)ex_style; (void)style; (void)x; (void)y; (void)width; (void)height;
    if (!class_registered || !class_name || std::strcmp(class_name, registered_class.class_name) != 0) return nullptr;
    if (main_object) return nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
    wake_event = SDL_RegisterEvents(1);
    // SDL reports failure as the largest Uint32, which is turned into the 0 that
    // wake_window_thread tests for.
    if (wake_event == Uint32(-1)) wake_event = 0;

    int landscape = landscape_mode.load() ? 1 : 0;
    int vw = landscape ? portrait_view_height : portrait_view_width;
    int vh = landscape ? portrait_view_width : portrait_view_height;
    // Hidden until show_window, as a window created without WS_VISIBLE would be;
    // shown_orientation records the size it was made for.
    sdl_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  vw * desktop_scale, vh * desktop_scale,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!sdl_window) {
        std::fprintf(stderr, "marovane: cannot create the window: %s\n", SDL_GetError());
        return nullptr;
    }
    shown_orientation = landscape;
    // SDL reads this hint when a texture is created, so it must be set before the two textures
    // below.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");   // nearest neighbour: whole pixels
    renderer = SDL_CreateRenderer(sdl_window, -1, 0);
    // The second attempt asks for software drawing, so the program can still run where no
    // accelerated renderer is available.
    if (!renderer) renderer = SDL_CreateRenderer(sdl_window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, "marovane: cannot draw in the window: %s\n", SDL_GetError());
        // Undoes the first half, so a later create_window can start again from nothing.
        SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        return nullptr;
    }
    portrait_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                         portrait_view_width, portrait_view_height);
    landscape_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                          portrait_view_height, portrait_view_width);
    std::memset(shown_display, 0, sizeof shown_display);
    display_changed = true;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    // Keeps ImGui from writing its settings file into the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForSDLRenderer(sdl_window);
    ImGui_ImplSDLRenderer_Init(renderer);
    imgui_ready = true;

    set_icon(registered_class.instance, registered_class.icon);

    main_object = std::make_unique<WindowObject>();
    main_object->kind = WindowObject::main_window;
    main_object->procedure = registered_class.procedure;
    main_object->instance = instance;
    main_object->width = width;
    main_object->height = height;
    HWND w = main_object.get();
    main_handle.store(w);
    // Sent only after main_object is set, because send_message rejects handles it can't find
    // there. The procedure's answer is not looked at.
    send_message(w, WM_CREATE, 0, 0);
    return w;
}

int show_window(HWND window, int show_command) {
    if (!window || window != main_object.get() || !sdl_window) return 0;
    if (show_command) SDL_ShowWindow(sdl_window);
    else SDL_HideWindow(sdl_window);
    return 1;
}

// Handles waiting paint messages at once and then draws a frame directly, whether or not a paint
// was pending.
int update_window(HWND window) {
    if (!window) return 0;
    if (paint_pending.load()) {
        Msg m;
        // Paint at once what is pending, as the handheld's update does.
        std::deque<Msg> keep;
        while (pop_message(&m)) {
            if (m.message == WM_PAINT) dispatch_message(&m);
            else keep.push_back(m);
        }
        std::lock_guard<std::mutex> guard(queue_lock);
        // Walking backwards while pushing to the front restores the order: with A, paint, B in the
        // queue, B is put back first and A before it. Messages posted meanwhile stay behind them.
        for (auto it = keep.rbegin(); it != keep.rend(); ++it) queue.push_front(*it);
    }
    render();
    return 1;
}

int destroy_window(HWND window) {
    if (!window) return 0;
    if (window == bar_object.get()) {
        bar_handle.store(nullptr);
        bar_object.reset();
        return 1;
    }
    if (window != main_object.get()) return 0;
    // Sent while the SDL window and the object still exist, so the procedure can use the handle
    // one last time.
    send_message(window, WM_DESTROY, 0, 0);
    {
        // Messages still waiting for it go with it.
        std::lock_guard<std::mutex> guard(queue_lock);
        std::deque<Msg> kept;
        for (const Msg& m : queue)
            if (m.window != window) kept.push_back(m);
        queue.swap(kept);
    }
    if (imgui_ready) {
        // Taken down in reverse order of creation: the ImGui backends use the renderer and window,
        // the textures belong to the renderer, and the renderer belongs to the window.
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        imgui_ready = false;
    }
    if (portrait_texture) SDL_DestroyTexture(portrait_texture);
    if (landscape_texture) SDL_DestroyTexture(landscape_texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (sdl_window) SDL_DestroyWindow(sdl_window);
    portrait_texture = landscape_texture = nullptr;
    renderer = nullptr;
    sdl_window = nullptr;
    main_handle.store(nullptr);
    main_object.reset();
    return 1;
}

LRESULT default_window_proc(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    (void)wparam; (void)lparam;
    if (message == WM_CLOSE) destroy_window(window);
    return 0;
}

// Calls the procedure directly and returns its answer, without using the queue.
LRESULT send_message(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    // A handle of a window that is gone reaches nothing, as on the handheld.
    if (!window || (window != main_object.get() && window != bar_object.get() && window != active_dialog))
        return 0;
    if (window->kind == WindowObject::menu_bar) {
        // A menu bar serves as its own menu: the handle returned here is what check_menu_item and
        // menu_item_state expect.
        if (message == SHCMBM_GETMENU) return LRESULT(window);
        return 0;
    }
    if (window->kind == WindowObject::dialog) {
        return window->dialog_procedure ? window->dialog_procedure(window, message, wparam, lparam) : 0;
    }
    return window->procedure ? window->procedure(window, message, wparam, lparam) : 0;
}

int post_message(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    // The exchange tests and sets in one step, so two threads asking for a repaint together still
    // queue a single message.
    if (message == WM_PAINT && paint_pending.exchange(1)) return 1;   // one paint covers all
    {
        std::lock_guard<std::mutex> guard(queue_lock);
        queue.push_back(Msg{window, message, wparam, lparam});
    }
    wake_window_thread();
    return 1;
}

void post_quit_message(int exit_code) {
    post_message(nullptr, WM_QUIT, WPARAM(exit_code), 0);
}

// For a dialog the result is in the parent's client pixels: at 20, 30 with size 200 by 100 it
// gives 20, 30, 220, 130. The main window reports its client area from 0, 0, so both use the same
// coordinates.
int get_window_rect(HWND window, Rect* rect) {
    if (!window || !rect) return 0;
    if (window->kind == WindowObject::dialog) {
        *rect = Rect{window->x, window->y, window->x + window->width, window->y + window->height};
        return 1;
    }
    if (window->kind == WindowObject::main_window) return get_client_rect(window, rect);
    return 0;
}

int get_client_rect(HWND window, Rect* rect) {
    if (!window || !rect) return 0;
    if (window->kind == WindowObject::main_window) {
        int w = window->width, h = window->height;
        // The live size is asked of SDL because the user can resize the window; the recorded width
        // and height serve only when there is no SDL window.
        if (sdl_window) SDL_GetWindowSize(sdl_window, &w, &h);
        *rect = Rect{0, 0, w, h};
        return 1;
    }
    if (window->kind == WindowObject::dialog) {
        *rect = Rect{0, 0, window->width, window->height};
        return 1;
    }
    return 0;
}

int set_window_pos(HWND window, int x, int y, int width, int height, unsigned flags) {
    if (!window || window->kind != WindowObject::dialog) return 0;
    window->x = x;
    window->y = y;
    if (!(flags & SWP_NOSIZE)) {
        window->width = width;
        window->height = height;
    }
    return 1;
}

HWND get_parent(HWND window) { return window ? window->parent : nullptr; }

int invalidate_rect(HWND window, int erase) {
    (void)erase;
    // A null handle means the main window, read from the atomic copy so that this also works from
    // another thread.
    if (!window) window = main_handle.load();
    if (!window) return 0;
    return post_message(window, WM_PAINT, 0, 0);
}

int fill_client(HWND window, int brush) {
    if (!window || window->kind != WindowObject::main_window) return 0;
    if (brush == BLACK_BRUSH) {
        desktop_clear_display();
        std::memset(shown_display, 0, sizeof shown_display);
        display_changed = true;
    }
    return 1;
}

// Returns 0 for WM_QUIT and 1 for other messages. An empty queue is when the window gets its
// events and its drawing, so a handler that runs long leaves the picture frozen unless it calls
// update_window.
int get_message(Msg* message) {
    for (;;) {
        if (pop_message(message)) return message->message == WM_QUIT ? 0 : 1;
        if (!sdl_window) {
            // No window left to keep drawn (its destruction is under way).
            SDL_Delay(1);
            continue;
        }
        pump(16);
    }
}

int translate_message(const Msg* message) {
    (void)message;
    return 1;   // characters for accelerators are made when the key is read
}

LRESULT dispatch_message(const Msg* message) {
    if (!message || !message->window) return 0;
    return send_message(message->window, message->message, message->wparam, message->lparam);
}

HACCEL load_accelerators(HINSTANCE instance, int id) {
    if (!instance) return nullptr;
    for (int i = 0; i < instance->accelerator_count; ++i)
        if (instance->accelerators[i].id == id) return &instance->accelerators[i];
    return nullptr;
}

// Returns 1 once an entry has matched and its command has been sent. A virtual-key entry needs the
// Alt state to agree exactly: one with FALT for 0x70 fires on Alt+F1 but not on F1. A character
// entry matches only WM_SYSCHAR and only with FALT set.
int translate_accelerator(HWND window, HACCEL table, const Msg* message) {
    if (!window || !table || !message) return 0;
    bool alt_key = message->message == WM_SYSKEYDOWN;
    bool any_key = message->message == WM_KEYDOWN || alt_key;
    bool alt_char = message->message == WM_SYSCHAR;
    for (int i = 0; i < table->count; ++i) {
        const Accelerator& a = table->entries[i];
        bool wants_alt = (a.flags & FALT) != 0;
        bool match = (a.flags & FVIRTKEY) ? (any_key && alt_key == wants_alt && message->wparam == a.key)
                                          : (alt_char && wants_alt && message->wparam == a.key);
        if (match) {
            send_message(window, WM_COMMAND, a.command, 0);
            return 1;
        }
    }
    return 0;
}

// Looks up the bar by id and then the menu it names, and fails without changing anything if either
// is missing. On success the new bar replaces and frees the previous one, so older bar handles are
// no longer valid.
int sh_create_menu_bar(SHMENUBARINFO* info) {
    if (!info) return 0;
    HINSTANCE inst = info->hInstRes;
    if (!inst) return 0;
    const MenuBarResource* bar = nullptr;
    for (int i = 0; i < inst->menu_bar_count; ++i)
        if (inst->menu_bars[i].id == int(info->nToolBarId)) bar = &inst->menu_bars[i];
    if (!bar) return 0;
    const MenuResource* menu = nullptr;
    for (int i = 0; i < inst->menu_count; ++i)
        if (inst->menus[i].id == bar->menu_id) menu = &inst->menus[i];
    if (!menu) return 0;
    auto object = std::make_unique<WindowObject>();
    object->kind = WindowObject::menu_bar;
    object->parent = info->hwndParent;
    object->instance = inst;
    object->bar = bar;
    object->menu = menu;
    for (int p = 0; p < menu->popup_count; ++p)
        for (int i = 0; i < menu->popups[p].item_count; ++i)
            object->checks.emplace_back(menu->popups[p].items[i].command,
                                        menu->popups[p].items[i].checked ? int(MF_CHECKED) : int(MF_UNCHECKED));
    bar_object = std::move(object);
    bar_handle.store(bar_object.get());
    info->hwndMB = bar_object.get();
    return 1;
}

void show_menu_bar_window(HWND menu_bar, int shown) {
    if (!menu_bar) menu_bar = bar_handle.load();
    if (!menu_bar || menu_bar->kind != WindowObject::menu_bar) return;
    // Only a flag changes here; the bar appears or disappears when the window thread next draws.
    menu_bar->shown.store(shown ? 1 : 0);
    wake_window_thread();
}

// Returns the state before the change, or -1 for an unknown command. If a command occurs twice,
// the first entry alone is changed, and menu_item_state reads that same entry.
int check_menu_item(HMENU menu, unsigned command, unsigned flags) {
    if (!menu || menu->kind != WindowObject::menu_bar) return -1;
    for (auto& c : menu->checks)
        if (c.first == int(command)) {
            int before = c.second;
            c.second = (flags & MF_CHECKED) ? int(MF_CHECKED) : int(MF_UNCHECKED);
            return before;
        }
    return -1;
}

int menu_item_state(HMENU menu, unsigned command) {
    if (!menu || menu->kind != WindowObject::menu_bar) return -1;
    for (auto& c : menu->checks)
        if (c.first == int(command)) return c.second;
    return -1;
}

// Runs the dialog to its end before returning, with a message loop of its own. Returns -1 if the
// template is missing or another dialog is already open, since there is room for one active
// dialog.
intptr_t dialog_box(HINSTANCE instance, int id, HWND owner, DLGPROC procedure) {
    if (!instance || !procedure || active_dialog) return -1;
    const DialogResource* t = nullptr;
    for (int i = 0; i < instance->dialog_count; ++i)
        if (instance->dialogs[i].id == id) t = &instance->dialogs[i];
    if (!t) return -1;
    WindowObject d;
    d.kind = WindowObject::dialog;
    d.parent = owner;
    d.dialog_procedure = procedure;
    d.instance = instance;
    d.dialog_template = t;
    d.width = t->width;
    d.height = t->height;
    // Set before WM_INITDIALOG so that the procedure can already send messages to the dialog. If
    // it calls end_dialog there, the loop below never starts.
    active_dialog = &d;
    pending_dialog_command = 0;
    procedure(&d, WM_INITDIALOG, 0, 0);
    while (!d.ended) {
        if (!sdl_window) break;
        pump(16);
        if (pending_dialog_command) {
            int command = pending_dialog_command;
            // Cleared before the call, so a command noted while the procedure runs is not wiped
            // out afterwards.
            pending_dialog_command = 0;
            procedure(&d, WM_COMMAND, WPARAM(command), 0);
        }
        if (!d.ended && !modal_dispatch()) {
            // The owner was asked to close or quit. The procedure gets a normal cancel first and
            // may end with its own result; if it does not, the dialog is ended by force, so it
            // can't hold up the request still waiting in the queue.
            procedure(&d, WM_COMMAND, IDCANCEL, 0);
            if (!d.ended) {
                d.result = IDCANCEL;
                d.ended = true;
            }
        }
    }
    active_dialog = nullptr;
    return d.result;
}

// Only marks the dialog as finished; the procedure runs on to its return, and dialog_box leaves
// its loop when it next tests the flag.
int end_dialog(HWND dialog, intptr_t result) {
    if (!dialog || dialog->kind != WindowObject::dialog) return 0;
    dialog->ended = true;
    dialog->result = result;
    return 1;
}

int get_open_file_name(OPENFILENAME* dialog) {
    if (!dialog || !dialog->lpstrFile || dialog->nMaxFile == 0 || chooser_active || active_dialog) return 0;
    chooser_begin(*dialog);
    chooser_active = true;
    int outcome = 0;
    // An outcome of 0 means the user is still choosing, a negative one means no file, and a
    // positive one means a file was picked. A lost window or a close request counts as no file.
    while (outcome == 0) {
        if (!sdl_window) { outcome = -1; break; }
        pump(16);
        outcome = chooser_outcome();
        if (outcome == 0 && !modal_dispatch()) outcome = -1;
    }
    chooser_active = false;
    if (outcome < 0) return 0;
    std::string chosen = chooser_result();
    // The terminator must fit too: a buffer of 8 takes a path of at most 7 bytes. A longer path is
    // refused rather than cut, and the caller's buffer stays as it was.
    if (chosen.size() + 1 > dialog->nMaxFile) return 0;
    std::memcpy(dialog->lpstrFile, chosen.c_str(), chosen.size() + 1);
    return 1;
}
