// Our stand-in for the handheld's window, menu, dialog and message services,
// drawn with SDL2 and Dear ImGui: a window class with its procedure, one
// main window, the shell's menu bar with its check marks, accelerator
// tables, the message loop, modal dialogs and the open-file dialog. The
// program's resources (strings, menus, accelerators, dialog templates) are
// data of the program itself; its instance handle points at them.
// Everything here runs on the window thread unless a comment says otherwise.
#pragma once
#include <cstdint>

#include "platform/shell.h"   // MB_OK, IDOK

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

struct WindowObject;
using HWND = WindowObject*;
using HMENU = WindowObject*;    // the menu of a menu bar is its window here

using WNDPROC = LRESULT (*)(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);
using DLGPROC = intptr_t (*)(HWND dialog, unsigned message, WPARAM wparam, LPARAM lparam);

constexpr unsigned WM_CREATE = 0x0001;
constexpr unsigned WM_DESTROY = 0x0002;
constexpr unsigned WM_ACTIVATE = 0x0006;
constexpr unsigned WM_PAINT = 0x000F;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;
constexpr unsigned WM_KEYDOWN = 0x0100;
constexpr unsigned WM_SYSKEYDOWN = 0x0104;
constexpr unsigned WM_SYSCHAR = 0x0106;
constexpr unsigned WM_INITDIALOG = 0x0110;
constexpr unsigned WM_COMMAND = 0x0111;
constexpr unsigned WM_LBUTTONDOWN = 0x0201;
constexpr unsigned WM_LBUTTONUP = 0x0202;
// A file dropped on the window; lparam is its path (const char*), valid
// while the message is dispatched.
constexpr unsigned WM_DROPFILES = 0x0233;

constexpr int WA_INACTIVE = 0;
constexpr int WA_ACTIVE = 1;

constexpr int IDCANCEL = 2;
constexpr int VK_F4 = 0x73;

constexpr int SW_SHOW = 5;

// The mouse position of a button message: x in the low 16 bits, y in the
// high 16 bits, in client coordinates of the handheld's 240 x 320 window.
constexpr LPARAM make_point(int x, int y) { return LPARAM((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }
constexpr unsigned low_word(uintptr_t v) { return unsigned(v & 0xFFFF); }
constexpr unsigned high_word(uintptr_t v) { return unsigned((v >> 16) & 0xFFFF); }

// Resources of the program.
struct StringResource { int id; const char* text; };
struct MenuItemResource { int command; const char* label; int checked; };
struct MenuPopupResource { const char* label; const MenuItemResource* items; int item_count; };
struct MenuResource { int id; const MenuPopupResource* popups; int popup_count; };
// One button of a shell menu-bar template: its command, its label string
// and the pop-up of the menu it drops down.
struct MenuBarButton { int command; int label_string; int popup_index; };
struct MenuBarResource { int id; int menu_id; const MenuBarButton* buttons; int button_count; };

constexpr uint8_t FVIRTKEY = 0x01;   // key is a virtual-key code, else a character
constexpr uint8_t FALT = 0x10;
struct Accelerator { uint8_t flags; uint16_t key; uint16_t command; };
struct AcceleratorResource { int id; const Accelerator* entries; int count; };

// A dialog template: a caption, its size in pixels, lines of text and one
// push button per command (IDOK, IDCANCEL).
struct DialogButton { int command; const char* label; };
struct DialogResource {
    int id;
    const char* caption;
    int width, height;
    const char* const* lines;
    int line_count;
    const DialogButton* buttons;
    int button_count;
};

// A 32 x 32 icon drawn in characters: each character of a row picks a
// colour from the palette string ("c" then 0xRRGGBB), '.' is transparent.
struct IconResource { int id; const char* const* rows; int size; const char* palette_keys; const uint32_t* palette; };

struct ModuleResources {
    const StringResource* strings; int string_count;
    const MenuResource* menus; int menu_count;
    const MenuBarResource* menu_bars; int menu_bar_count;
    const AcceleratorResource* accelerators; int accelerator_count;
    const DialogResource* dialogs; int dialog_count;
    const IconResource* icons; int icon_count;
};
using HINSTANCE = const ModuleResources*;

// Copies string id into buffer (at most size - 1 characters and the
// terminator); returns the characters copied, 0 when there is none.
int load_string(HINSTANCE instance, int id, char* buffer, int size);

// Window class and window.
constexpr unsigned CS_HREDRAW = 0x0002;
constexpr unsigned CS_VREDRAW = 0x0001;
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
struct WindowClass {
    unsigned style;
    WNDPROC procedure;
    HINSTANCE instance;
    int icon;
    int background_brush;
    const char* class_name;
};
int register_class(const WindowClass& window_class);

constexpr unsigned WS_VISIBLE = 0x10000000;
constexpr unsigned WS_EX_TOPMOST = 0x00000008;
// Creates the main window (one per program) and sends it WM_CREATE.
// width x height is the handheld's client size (240 x 320); the desktop
// window shows it scaled. Returns nullptr on failure.
HWND create_window(unsigned ex_style, const char* class_name, const char* title, unsigned style,
                   int x, int y, int width, int height, HINSTANCE instance);
int show_window(HWND window, int show_command);
int update_window(HWND window);
// Sends WM_DESTROY; the window is gone when it returns.
int destroy_window(HWND window);
LRESULT default_window_proc(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);
LRESULT send_message(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);
// Any thread.
int post_message(HWND window, unsigned message, WPARAM wparam, LPARAM lparam);
void post_quit_message(int exit_code);

struct Rect { int left, top, right, bottom; };
int get_window_rect(HWND window, Rect* rect);
int get_client_rect(HWND window, Rect* rect);
constexpr unsigned SWP_NOSIZE = 0x0001;
constexpr unsigned SWP_NOZORDER = 0x0004;
int set_window_pos(HWND window, int x, int y, int width, int height, unsigned flags);
HWND get_parent(HWND window);

// Marks the whole client area for repainting (WM_PAINT). Any thread.
int invalidate_rect(HWND window, int erase);
// Painting a client area: the only paint the program does is a fill with a
// stock brush, which shows that colour until the game display draws again.
int fill_client(HWND window, int brush);

// Messages.
struct Msg {
    HWND window;
    unsigned message;
    WPARAM wparam;
    LPARAM lparam;
};
// Waits for the next message of the thread; returns 0 on WM_QUIT (its exit
// code in wparam), else 1. Keeps the window drawn meanwhile.
int get_message(Msg* message);
int translate_message(const Msg* message);
LRESULT dispatch_message(const Msg* message);

using HACCEL = const AcceleratorResource*;
HACCEL load_accelerators(HINSTANCE instance, int id);
// Turns a key message that matches table into WM_COMMAND for window and
// dispatches it; returns 1 then, else 0.
int translate_accelerator(HWND window, HACCEL table, const Msg* message);

// The shell's menu bar.
struct SHMENUBARINFO {
    uint32_t cbSize;
    HWND hwndParent;
    uint32_t dwFlags;
    unsigned nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;        // out: the menu bar window
    uint32_t clrBk;
};
int sh_create_menu_bar(SHMENUBARINFO* info);
constexpr unsigned SHCMBM_GETMENU = 0x0592;   // sent to the menu bar: returns its HMENU
// Shows or hides a menu bar window (any thread).
void show_menu_bar_window(HWND menu_bar, int shown);

constexpr unsigned MF_BYCOMMAND = 0x0000;
constexpr unsigned MF_UNCHECKED = 0x0000;
constexpr unsigned MF_CHECKED = 0x0008;
// Returns the previous state (MF_CHECKED or MF_UNCHECKED), or -1 when the
// menu has no such command.
int check_menu_item(HMENU menu, unsigned command, unsigned flags);
// MF_CHECKED, MF_UNCHECKED or -1, for tests and the menu drawing.
int menu_item_state(HMENU menu, unsigned command);

// Runs dialog id modally; returns the value given to end_dialog, or -1.
intptr_t dialog_box(HINSTANCE instance, int id, HWND owner, DLGPROC procedure);
int end_dialog(HWND dialog, intptr_t result);

// The open-file dialog: a chooser listing folders and the files that match
// the selected filter.
struct OPENFILENAME {
    HWND hwndOwner;
    const char* lpstrFilter;     // pairs of shown text and pattern, ending in an empty text
    unsigned nFilterIndex;       // 1-based
    char* lpstrFile;             // in: initial file name; out: the chosen path
    unsigned nMaxFile;           // room in lpstrFile, terminator included
    const char* lpstrTitle;
    const char* lpstrDefExt;     // appended (with a dot) to a name typed without one
    const char* lpstrInitialDir; // nullptr: the current folder
    uint32_t Flags;
};
// Returns 1 with the chosen path, 0 when the user cancels.
int get_open_file_name(OPENFILENAME* dialog);
