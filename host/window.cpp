// The window thread of the program: start-up, the main window and its menu
// bar, the message loop with its accelerators, the settings commands, the
// About box, Load Cart, painting, activation and the stylus.
#include "host/window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/demo_card.h"
#include "host/emulation.h"
#include "host/input.h"
#include "machine/settings.h"
#include "platform/desktop/desktop.h"
#include "platform/gx.h"
#include "platform/shell.h"

// Resources of the program.
namespace {

const StringResource strings[] = {
    {IDS_APP_TITLE, "Marovane"},
    {IDS_CLASS_NAME, "TULKOSAR"},
    {IDS_FILE, "File"},
    {IDS_VIDEO, "Video"},
    {IDS_SOUND, "Sound"},
    {IDS_FRAMES, "Frames"},
    {IDS_HELP, "Help"},
};

const MenuItemResource file_items[] = {{IDM_FILE_LOAD_CART, "Load Cart...", 0}, {IDM_FILE_EXIT, "E&xit", 0}};
const MenuItemResource video_items[] = {{IDM_VIDEO_NORMAL, "Normal", 0}, {IDM_VIDEO_LANDSCAPE, "Landscape", 1}};
const MenuItemResource sound_items[] = {{IDM_SOUND_OFF, "Off", 0}, {IDM_SOUND_ON, "On", 1}};
const MenuItemResource frames_items[] = {{IDM_FRAMES_1, "1/1", 0}, {IDM_FRAMES_2, "1/2", 1}, {IDM_FRAMES_4, "1/4", 0}};
const MenuItemResource help_items[] = {{IDM_HELP_ABOUT, "&About", 0}};

// The last number is the item count, written by hand: an item added to one of the arrays above
// needs its count raised here too.
const MenuPopupResource popups[] = {
    {"File", file_items, 2},
    {"Video", video_items, 2},
    {"Sound", sound_items, 2},
    {"Frames", frames_items, 3},
    {"Help", help_items, 1},
};
const MenuResource menus[] = {{IDM_MENU, popups, 5}};

// The last number follows the order of popups, 0 for File to 4 for Help, so the two tables have to
// be reordered together.
const MenuBarButton bar_buttons[] = {
    {IDB_FILE, IDS_FILE, 0},
    {IDB_VIDEO, IDS_VIDEO, 1},
    {IDB_SOUND, IDS_SOUND, 2},
    {IDB_FRAMES, IDS_FRAMES, 3},
    {IDB_HELP, IDS_HELP, 4},
};
const MenuBarResource menu_bars[] = {{IDM_MENU, IDM_MENU, bar_buttons, 5}};

// Without FVIRTKEY the key is a character, with it a virtual key code. Both entries yield the same
// command numbers as the menu items, so they end in the same WM_COMMAND cases.
const Accelerator accelerator_entries[] = {
    {FALT, '/', IDM_HELP_ABOUT},
    {FVIRTKEY | FALT, VK_F4, IDM_FILE_EXIT},
};
const AcceleratorResource accelerators[] = {{IDC_ACCELERATORS, accelerator_entries, 2}};

const char* const about_lines[] = {
    "Marovane",
    "An emulator of the PC Engine",
    "for HuCard games.",
    "",
    "Arrows move, X is I, Z is II,",
    "Right Shift Select, Enter Run.",
    "Escape ends a run, Tab runs fast.",
};
const DialogButton about_buttons[] = {{IDOK, "OK"}};
const DialogResource dialogs[] = {
    {IDD_ABOUTBOX, "About Marovane", 300, 180, about_lines, 7, about_buttons, 1},
};

const char* const icon_rows[] = {
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kooooooooooooooooooooooook...",
    "...kooooooooooooooooooooooook...",
    "...kooooooooooooooooooooooook...",
    "...kooooooooooooooooooooooook...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kwwwwwkkkwwwwwwwwwwwwwwwwk...",
    "...kwwwwwkkkwwwwwwwwwwwwwwwwk...",
    "...kwwwwwkkkwwwwwwwwwwwooowwk...",
    "...kwwkkkkkkkkkwwwwwwwwooowwk...",
    "...kwwkkkkkkkkkwwwwwwwwooowwk...",
    "...kwwkkkkkkkkkwwwwooowwwwwwk...",
    "...kwwwwwkkkwwwwwwwooowwwwwwk...",
    "...kwwwwwkkkwwwwwwwooowwwwwwk...",
    "...kwwwwwkkkwwwwwwwwwwwwwwwwk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kwwwwwwwwwwwwwwwwwwwwwwwwk...",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};
// One colour for each letter of the key string "kwo", in that order: k is 0x202020, w 0xE8E8E8, o
// 0xE06020. The dots of the rows have no entry.
const uint32_t icon_palette[] = {0x202020, 0xE8E8E8, 0xE06020};
const IconResource icons[] = {{IDI_APP_ICON, icon_rows, 32, "kwo", icon_palette}};

}  // namespace

const ModuleResources marovane_resources = {
    strings, int(sizeof strings / sizeof strings[0]),
    menus, 1,
    menu_bars, 1,
    accelerators, 1,
    dialogs, 1,
    icons, 1,
};

HINSTANCE app_instance = nullptr;
HWND main_window = nullptr;
HWND menu_bar = nullptr;
HMENU bar_menu = nullptr;
char file_name_buffer[260];

namespace {

GXDisplayProperties display_properties;

// 1 from start_run until the emulation thread has returned; the thread
// clears it last, so nothing of the run is left when it reads 0.
std::atomic<int> run_active{0};

uint32_t run_thread(void* parameter) {
    uint32_t result = emulation_thread(parameter);
    run_active.store(0);
    return result;
}

void close_game_display() {
    GXCloseDisplay();
    GXCloseInput();
}

// Exit during a run first ends the run the way the quit key does, so that
// its backup RAM is written, and waits for the emulation thread.
void end_run_before_exit() {
    // With no run on, this returns at once, so run_desktop can call it again after Exit or
    // WM_CLOSE already has.
    if (!run_active.load()) return;
    quit_requested.store(1);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (run_active.load() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (run_active.load()) {
        // A run that never reaches its vertical blank cannot be stopped.
        std::fprintf(stderr, "marovane: the run did not end; leaving without writing the backup RAM\n");
        // Leaves without destructors or exit handlers, which would otherwise tear down globals
        // under the emulation thread while it still runs.
        std::_Exit(0);
    }
    // run_active reads 0 slightly before run_thread itself returns; this wait covers that last
    // stretch.
    wait_for_threads();
}

// Makes a group of items behave like radio buttons: the chosen one is checked and the others are
// unchecked. With IDM_FRAMES_2 chosen, 40032 gets the mark and 40031 and 40033 lose it. The group
// has to list every item of the choice, or an old mark stays.
void check_items(int chosen, const int* group, int count) {
    for (int i = 0; i < count; ++i)
        check_menu_item(bar_menu, unsigned(group[i]), MF_BYCOMMAND | (group[i] == chosen ? MF_CHECKED : MF_UNCHECKED));
}

void load_cart() {
    // The buffer works both ways: it offers this name to the dialog and comes back holding the
    // chosen path, which start_run then takes.
    std::snprintf(file_name_buffer, sizeof file_name_buffer, "%s", "CART.PCE");
    OPENFILENAME dialog{};
    dialog.hwndOwner = main_window;
    // Pairs of label and pattern, each ended by a zero byte; the literal's own terminator supplies
    // the second zero that closes the list.
    dialog.lpstrFilter = "Cart (*.pce)\0*.pce\0";
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name_buffer;
    dialog.nMaxFile = 256;
    dialog.lpstrTitle = "Load a cartridge";
    dialog.lpstrDefExt = "pce";
    dialog.lpstrInitialDir = nullptr;
    dialog.Flags = 0;
    if (!get_open_file_name(&dialog)) return;
    start_run(file_name_buffer);
}

// Set by run_desktop before win_main, which starts it once the window and display are open. Empty
// means the program opens with no run.
std::string startup_card;

}  // namespace

void about_position(int parent_width, int parent_height, int dialog_width, int dialog_height, int* x, int* y) {
    // A box of 300 x 180 over a parent of 240 x 320 gives cx = -60 / 2 = -30, raised to 0, and cy
    // = 140 / 2 = 70: it sits at the left edge, 70 down.
    int cx = (parent_width - dialog_width) / 2;
    int cy = (parent_height - dialog_height) / 2;
    *x = cx < 0 ? 0 : cx;
    *y = cy < 0 ? 0 : cy;
}

int run_in_progress() { return run_active.load(); }

int start_run(const char* path) {
    // Tested first, so that a call during a run changes neither the card path nor the flag.
    if (run_active.load()) return 0;
    // A card that cannot be read is refused here, with the reason, rather
    // than ending a run silently.
    std::string error;
    if (!check_card_file(path, &error)) {
        message_box(("Cannot load the cartridge.\n" + error).c_str(), "Error!", MB_OK);
        return 0;
    }
    if (!set_card_path(path)) return 0;
    wait_for_threads();   // the threads of earlier runs have all returned
    // Set before the thread exists: a run that ended very quickly could otherwise clear the flag
    // first, and setting it afterwards would leave it at 1 and block later runs.
    run_active.store(1);
    if (!create_thread(run_thread, nullptr)) {
        // No thread was made that could clear the flag, so it is taken back here.
        run_active.store(0);
        message_box("Thread Failure", "Damn!", MB_OK);
        return 1;
    }
    // Asks for a WM_PAINT, whose handler fills the client area with black.
    invalidate_rect(main_window, 0);
    return 1;
}

int register_main_class(HINSTANCE instance, const char* class_name) {
    WindowClass wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.procedure = main_window_proc;
    wc.instance = instance;
    wc.icon = IDI_APP_ICON;
    wc.background_brush = WHITE_BRUSH;
    wc.class_name = class_name;
    return register_class(wc);
}

HWND create_menu_bar(HWND window) {
    SHMENUBARINFO info{};
    // Our record is larger than the handheld's 32 bytes: it holds pointers.
    info.cbSize = sizeof info;
    info.hwndParent = window;
    info.dwFlags = 0;
    // The number of the menu-bar template in menu_bars, looked up through app_instance; the handle
    // of the new bar comes back in hwndMB.
    info.nToolBarId = IDM_MENU;
    info.hInstRes = app_instance;
    info.nBmpId = 0;
    info.cBmpImages = 0;
    if (!sh_create_menu_bar(&info)) return nullptr;
    return info.hwndMB;
}

int init_instance(HINSTANCE instance, int show_command) {
    // Needed before the window is created, since the WM_CREATE handler builds the menu bar from
    // the resources of app_instance.
    app_instance = instance;
    char class_name[101];
    load_string(instance, IDS_CLASS_NAME, class_name, sizeof class_name);
    register_main_class(instance, class_name);

    char title[101];
    load_string(instance, IDS_APP_TITLE, title, sizeof title);
    main_window = create_window(WS_EX_TOPMOST, class_name, title, WS_VISIBLE, 0, 0, 240, 320, instance);
    if (!main_window) return 0;

    GXOpenInput();
    show_window(main_window, show_command);
    update_window(main_window);
    // Comes after the window, which it takes as its owner. A failure returns 0, and win_main then
    // leaves without entering the message loop or starting the startup card.
    if (!GXOpenDisplay(main_window, GX_FULLSCREEN)) {
        message_box("Initialization failed", "Error!", MB_OK);
        return 0;
    }
    display_properties = GXGetDisplayProperties();
    return 1;
}

// Runs on the window thread. The settings commands only store into shared atomics and move the
// check mark, so they also work while a run is on: audio_submit, for one, reads sound_on for every
// block. Messages and commands without a case go to the default procedure.
LRESULT main_window_proc(HWND window, unsigned message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        // Without a menu bar the window still runs cards given on the
        // command line or dropped on it; the accelerators still work.
        menu_bar = create_menu_bar(window);
        // The handle of the bar's menu is kept because check_items needs it for each change of a
        // setting.
        bar_menu = menu_bar ? HMENU(send_message(menu_bar, SHCMBM_GETMENU, 0, 0)) : nullptr;
        return 0;
    case WM_DESTROY:
        // The display and input are closed while the window is being destroyed, and the quit
        // message posted last ends the loop in win_main with code 0.
        close_game_display();
        if (menu_bar) destroy_window(menu_bar);
        menu_bar = nullptr;
        bar_menu = nullptr;
        post_quit_message(0);
        return 0;
    case WM_ACTIVATE:
        fetch_key_list();
        return 0;
    case WM_PAINT:
        fill_client(window, BLACK_BRUSH);
        return 0;
    case WM_LBUTTONDOWN:
        // The low half of lparam is x and the high half y: 0x00500028 is x 40, y 80.
        pen_down(uint16_t(low_word(uintptr_t(lparam))), uint16_t(high_word(uintptr_t(lparam))));
        return 0;
    case WM_LBUTTONUP:
        pen_up();
        return 0;
    case WM_DROPFILES:
        // Here lparam points to the path as plain text, not to a drop handle as in Windows. A drop
        // during a run is ignored.
        if (!run_active.load() && lparam) start_run(reinterpret_cast<const char*>(lparam));
        return 0;
    case WM_CLOSE:
        // The order matters: destroying the window leads to WM_DESTROY, which closes the game
        // display, so the run has to be over by then.
        end_run_before_exit();
        destroy_window(window);
        return 0;
    case WM_COMMAND: {
        // The groups for check_items. The order within a group is free, but the counts passed
        // below must match the lengths.
        static const int video[] = {IDM_VIDEO_LANDSCAPE, IDM_VIDEO_NORMAL};
        static const int sound[] = {IDM_SOUND_ON, IDM_SOUND_OFF};
        static const int frames[] = {IDM_FRAMES_1, IDM_FRAMES_2, IDM_FRAMES_4};
        switch (low_word(wparam)) {
        case IDM_FILE_LOAD_CART:
            load_cart();
            return 0;
        case IDM_FILE_EXIT:
            end_run_before_exit();
            destroy_window(window);
            return 0;
        case IDM_HELP_ABOUT:
            dialog_box(app_instance, IDD_ABOUTBOX, window, about_dialog_proc);
            return 0;
        case IDM_VIDEO_LANDSCAPE:
            landscape_mode.store(1);
            check_items(IDM_VIDEO_LANDSCAPE, video, 2);
            return 0;
        case IDM_VIDEO_NORMAL:
            landscape_mode.store(0);
            check_items(IDM_VIDEO_NORMAL, video, 2);
            return 0;
        case IDM_SOUND_ON:
            sound_on.store(1);
            check_items(IDM_SOUND_ON, sound, 2);
            return 0;
        case IDM_SOUND_OFF:
            sound_on.store(0);
            check_items(IDM_SOUND_OFF, sound, 2);
            return 0;
        case IDM_FRAMES_1:
            // The stored number is the divisor in the menu text: 1, 2 or 4 for 1/1, 1/2 and 1/4.
            frame_skip.store(1);
            check_items(IDM_FRAMES_1, frames, 3);
            return 0;
        case IDM_FRAMES_2:
            frame_skip.store(2);
            check_items(IDM_FRAMES_2, frames, 3);
            return 0;
        case IDM_FRAMES_4:
            frame_skip.store(4);
            check_items(IDM_FRAMES_4, frames, 3);
            return 0;
        default:
            return default_window_proc(window, message, wparam, lparam);
        }
    }
    default:
        return default_window_proc(window, message, wparam, lparam);
    }
}

// Returns 1 for a message it has dealt with and 0 for one left to the dialog's default handling.
intptr_t about_dialog_proc(HWND dialog, unsigned message, WPARAM wparam, LPARAM lparam) {
    (void)lparam;
    switch (message) {
    case WM_INITDIALOG: {
        Rect box, parent;
        // Without the box's size it cannot be centred, so it stays where it was opened.
        if (!get_window_rect(dialog, &box)) return 1;
        get_client_rect(get_parent(dialog), &parent);
        int x, y;
        // Only differences are used, so it does not matter that the box is in screen coordinates
        // and the parent in client ones.
        about_position(parent.right - parent.left, parent.bottom - parent.top, box.right - box.left,
                       box.bottom - box.top, &x, &y);
        // SWP_NOSIZE makes the two zero sizes ignored; only the position changes.
        set_window_pos(dialog, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        return 1;
    }
    case WM_COMMAND:
        // The template has an OK button alone; IDCANCEL covers a dismissal by other means. Either
        // number becomes the dialog's result, which main_window_proc does not use.
        if (low_word(wparam) == IDOK || low_word(wparam) == IDCANCEL) {
            end_dialog(dialog, intptr_t(low_word(wparam)));
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

int win_main(HINSTANCE instance, int show_command) {
    if (!init_instance(instance, show_command)) return 0;
    // Only after init_instance, because start_run redraws main_window and the run needs the open
    // display.
    if (!startup_card.empty()) start_run(startup_card.c_str());
    HACCEL table = load_accelerators(instance, IDC_ACCELERATORS);
    Msg message{};
    // Ends when get_message returns 0 for the quit message, whose wparam is the code given to
    // post_quit_message.
    while (get_message(&message)) {
        // A key that matched an accelerator has already become a command; dispatching it as well
        // would handle it twice.
        if (!translate_accelerator(message.window, table, &message)) {
            translate_message(&message);
            dispatch_message(&message);
        }
    }
    return int(message.wparam);
}

int run_desktop(const DesktopOptions& options) {
    std::string error;
    // Comes before desktop_install, so a failure is reported on stderr, not in a message box. The
    // folder must also exist before the demo card is written into it.
    if (!ensure_data_folder(&error)) {
        std::fprintf(stderr, "marovane: cannot make the data folder: %s\n", error.c_str());
        return 1;
    }
    if (!desktop_install(options.scale)) return 1;
    startup_card.clear();
    // The demo takes precedence over a card given in the options. If it cannot be written, the
    // reason is shown and the window opens with no run.
    if (options.demo) {
        startup_card = write_demo_card(data_folder(), &error);
        if (startup_card.empty()) message_box(("Cannot play the demo card.\n" + error).c_str(), "Error!", MB_OK);
    } else {
        startup_card = options.card;
    }
    // The resource table itself serves as the instance handle, so the strings, menus, dialogs and
    // icons are found through it.
    int code = win_main(&marovane_resources, SW_SHOW);
    // The window is gone; a run still on (the display could not be opened)
    // is ended as Exit ends it.
    end_run_before_exit();
    // Still needed when end_run_before_exit returned at once: the flag may already be 0 while the
    // thread is on its way out, and the desktop must outlast it.
    wait_for_threads();
    desktop_uninstall();
    return code;
}
