// The desktop program's settings and the file that keeps them between runs,
// $XDG_CONFIG_HOME/marovane/marovane.ini (by default ~/.config/marovane/).
#pragma once
#include <string>
#include <vector>

#include "desktop/bindings.h"
#include "io/joypad.h"
#include "machine/cartridge.h"
#include "desktop/picture.h"

enum View : int { view_normal = 0, view_landscape = 1, view_console = 2 };

constexpr int min_scale = 1, max_scale = 6;
constexpr int max_recent = 8;

struct Config {
    int view = view_console;
    int sound = 1;
    // A desktop draws every frame with ease; the handheld needed 1/2.
    int frame_skip = 1;
    int scale = 2;
    int fullscreen = 0;
    int volume = 100;           // percent
    int show_fps = 0;
    PictureOptions picture;     // the console view's shape, crop, scaling and scanlines
    int turbo_i = turbo_off;
    int turbo_ii = turbo_off;
    int multitap = 0;           // the multi-pad adapter: ports 1-5; without it port 1 alone
    PortDevice port[joypad_ports] = {};   // what each port holds
    int mouse_scale = 1;        // the host's pixels for one count of the mouse, 1-8
    int turbografx = 0;         // the console: 0 a PC Engine, 1 a TurboGrafx-16
    CardBits card_bits = CardBits::automatic;
    int sprite_limit = 1;       // 1 the console's sprites per line, 0 every sprite (no flicker)
    int confirm_quit = 0;       // Escape asks before it ends a run
    int rewind = 1;             // keep the last frames for the rewind key
    int run_ahead = 0;          // frames shown ahead of the game: 0, 1 or 2
    int pause_in_menus = 1;     // the game waits while a menu, dialog or the chooser is open
    int fast_forward = 4;       // times the machine's speed while held: 2, 4, 8, or 0 for flat out
    int rewind_speed = 1;       // frames run back a frame: 1, 2 or 4
    std::string last_folder;
    std::vector<std::string> recent;   // newest first
    Bindings bindings = default_bindings();

    bool operator==(const Config&) const;
};

// $XDG_CONFIG_HOME/marovane/marovane.ini, or ~/.config/marovane/marovane.ini.
std::string config_path();

// Reads settings text over *config: what cannot be read keeps the value it
// had, with one line in *warnings for each such entry.
void parse_config(const std::string& text, Config* config, std::vector<std::string>* warnings);
std::string format_config(const Config& config);

// Reads the file at path over *config; a missing file is no warning.
void load_config(const std::string& path, Config* config, std::vector<std::string>* warnings);
// Writes atomically (a temporary file beside it, flushed, then renamed over
// it), making the folder when missing. Returns false with the reason.
bool save_config(const std::string& path, const Config& config, std::string* error);

// Settings a player may keep for one card: a file per card, named by the
// digest of its image, in a "cards" folder beside the settings file. It
// holds the settings format_card_config writes, in the settings file's
// form, and is read (load_config) over the settings file's: a setting
// joins them by joining format_card_config.
std::string card_config_path(const std::string& config_file, const std::string& card_digest);
std::string format_card_config(const Config& config);
// Writes text atomically, as save_config does.
bool save_text_file(const std::string& path, const std::string& text, std::string* error);

// Puts path first in the recent list, once, keeping at most max_recent.
void remember_recent(Config* config, const std::string& path);
